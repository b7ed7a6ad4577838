# Settings that make the builds faster without changing the code they make;
# included by the main build and by the fuzz build.

# lld links the test programs, benchmarks and fuzz targets in a fraction of
# the time of the default linker; where it is missing, the default links.
# `make run` does not install lld; a build folder it configured looks again
# once `make test` has.
include(CheckLinkerFlag)
if(NOT ZORVANE_HAVE_LLD)
  unset(ZORVANE_HAVE_LLD CACHE)
endif()
check_linker_flag(CXX -fuse-ld=lld ZORVANE_HAVE_LLD)
if(ZORVANE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Line tables give backtraces, sanitizer reports and profiles their files and
# lines at three quarters of the compile time of full debug information.
# -DZORVANE_FULL_DEBUG_INFO=ON brings back the variables for a debugger.
option(ZORVANE_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo and sanitizer builds" OFF)
if(NOT ZORVANE_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
  if(ZORVANE_SANITIZE)
    add_compile_options(-g1)
  endif()
endif()
