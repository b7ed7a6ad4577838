# Zorvane: `make run` builds the program alone and starts it, `make test`
# builds and runs every test and builds the fuzz targets, `make fuzz` runs
# those. Each first installs the Debian packages it needs that are missing.
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# What the program needs to build and to run (its reports write DejaVu).
RUN_PACKAGES := cmake ninja-build g++ pkg-config \
  qt6-base-dev qt6-svg-dev libgl-dev \
  libgsl-dev libqrencode-dev qtkeychain-qt6-dev zlib1g-dev \
  fonts-dejavu-core
# What only the tests, benchmarks and fuzz targets need: GoogleTest, Google
# Benchmark, IsoSpec (the engine tests compare with it), Qt's HTTP server
# (scripted web services; its CMake files want Qt WebSockets), poppler and
# zbar (tests read written PDFs and QR codes back), bodr and python3 (a test
# regenerates the shipped tables), clang with its sanitizer run-times (fuzz
# targets) and lld (links the many test programs faster).
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev libisospec++-dev \
  qt6-httpserver-dev qt6-websockets-dev \
  poppler-utils zbar-tools bodr python3 \
  clang libclang-rt-14-dev lld

.PHONY: all deps deps-run program build run test bench fuzz-build fuzz clean

all: build

# $(call install-missing,packages): apt-get installs those not installed.
define install-missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

deps-run:
	$(call install-missing,$(RUN_PACKAGES))

deps:
	$(call install-missing,$(RUN_PACKAGES) $(TEST_PACKAGES))

# The program and the tables beside it, nothing else. A new build folder is
# configured without tests and benchmarks; one that `make test` configured
# keeps them, unbuilt here.
program: deps-run
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DZORVANE_TESTS=OFF -DZORVANE_BENCH=OFF
	cmake --build $(BUILD) --target zorvane -j $(JOBS)

run: program
	cd $(BUILD)/bin && ./zorvane

# Everything: the program, the tests and the benchmarks (a folder that
# `make run` configured is configured again with them).
build: deps
	@{ [ -f $(BUILD)/build.ninja ] && grep -qx 'ZORVANE_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && \
	   grep -qx 'ZORVANE_BENCH:BOOL=ON' $(BUILD)/CMakeCache.txt; } 2>/dev/null || \
	  cmake -S . -B $(BUILD) -G Ninja -DZORVANE_TESTS=ON -DZORVANE_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# The normal build runs every test; the rtl and engine tests run a second time
# under AddressSanitizer and UndefinedBehaviorSanitizer. The fuzz targets are
# built (not run), so that a change that breaks them shows here.
test: build fuzz-build
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DZORVANE_ENGINE_ONLY=ON -DZORVANE_SANITIZE=ON \
	  -DZORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	export QT_QPA_PLATFORM=offscreen; \
	  cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1; \
	  cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	cmake --build $(BUILD) --target benches -j $(JOBS)
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; (cd $(BUILD)/bin && ./$$(basename $$b)) || exit 1; done

# The libFuzzer targets (fuzz/): the formula parser and every reader of
# outside files, built with clang and the sanitizers.
fuzz-build: deps
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Runs every fuzz target in turn for its share of FUZZ_SECONDS (default 600),
# from its seeds in fuzz/seeds/<target> and the corpus it grows in
# $(FUZZ_BUILD)/corpus/<target>, with the words of its format from
# fuzz/dicts/<target>.dict where there is one. An input that crashes, trips
# a sanitizer or takes longer than FUZZ_TIMEOUT seconds is saved in
# $(FUZZ_BUILD)/crashes/<target>/ and fails the run, after every target ran.
# The sanitizers and the coverage counters make the code about ten times
# slower: 10 s here is about 1 s in the program.
FUZZ_SECONDS ?= 600
FUZZ_TIMEOUT ?= 10
fuzz: fuzz-build
	@targets=$$(cat $(FUZZ_BUILD)/targets.txt); count=$$(echo $$targets | wc -w); \
	each=$$(( $(FUZZ_SECONDS) / count )); [ $$each -ge 1 ] || each=1; failed=; \
	for t in $$targets; do \
	  echo "== fuzz_$$t: $$each s"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/crashes/$$t; \
	  dict=$(CURDIR)/fuzz/dicts/$$t.dict; [ -f $$dict ] && dict=-dict=$$dict || dict=; \
	  ( cd $(FUZZ_BUILD) && ./fuzz_$$t -max_total_time=$$each -timeout=$(FUZZ_TIMEOUT) $$dict \
	      -artifact_prefix=crashes/$$t/ corpus/$$t $(CURDIR)/fuzz/seeds/$$t ) || failed="$$failed fuzz_$$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "Failed:$$failed (inputs in $(FUZZ_BUILD)/crashes/)"; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
