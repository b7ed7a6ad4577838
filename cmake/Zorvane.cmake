# zorvane_library(name [QT] [DEPS ...]): a static library of every source in
# the folder, so that a new file needs no edit here. The folders of the
# project a library stands on are its own and, through DEPS, those of the
# project libraries below it (which must be added first); a source that
# includes a header of any other folder of the project fails the build, so
# that the folders depend downward only and the link order says how.
function(zorvane_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(floors ${folder})
  foreach(dep ${ARG_DEPS})
    get_property(known GLOBAL PROPERTY ZORVANE_FLOORS_${dep} SET)
    if(known)
      get_property(below GLOBAL PROPERTY ZORVANE_FLOORS_${dep})
      list(APPEND floors ${below})
    elseif(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dep})
      message(FATAL_ERROR "${name} stands on ${dep}, which must be added before it")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES floors)
  set_property(GLOBAL PROPERTY ZORVANE_FLOORS_${name} ${floors})
  foreach(f ${srcs})
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*" "\\1" dir "${line}")
      if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} AND NOT dir IN_LIST floors)
        message(FATAL_ERROR "${f} includes ${dir}/, which ${folder}/ does not stand on: ${line}")
      endif()
    endforeach()
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder without sources yet still gives its dependants a target.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zorvane_test(name FOLDER dir [QT] DEPS ...): one test program per test folder.
function(zorvane_test name)
  cmake_parse_arguments(ARG "QT" "FOLDER" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${ARG_FOLDER}/*.cpp ${ARG_FOLDER}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  # Where the test data lie when the program runs outside ctest, from any
  # folder.
  target_compile_definitions(${name} PRIVATE ZORVANE_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  add_dependencies(${name} zorvane_data)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZORVANE_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()

# zorvane_qt_free(folder ...): a Qt header in any source of these folders
# fails the build, so that they stay usable without Qt.
function(zorvane_qt_free)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    foreach(f ${srcs})
      file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*<Q")
      if(hits)
        message(FATAL_ERROR "${f} includes Qt: ${hits}")
      endif()
    endforeach()
  endforeach()
endfunction()
