# Zorvane: `make run` builds and starts the program, `make test` builds and runs
# every test. Both first install the Debian packages that are missing.
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PACKAGES := cmake ninja-build g++ pkg-config \
  qt6-base-dev qt6-svg-dev libgl-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libgsl-dev libqrencode-dev qtkeychain-qt6-dev qt6-httpserver-dev qt6-websockets-dev zlib1g-dev \
  poppler-utils zbar-tools libisospec++-dev \
  fonts-dejavu-core
FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: all deps build run test bench fuzz clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && ./zorvane

# The normal build runs every test; the rtl and engine tests run a second time
# under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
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

# Fuzzes the formula parser and the masses for FUZZ_SECONDS (default 600).
FUZZ_SECONDS ?= 600
fuzz:
	@missing=$$(for p in $(FUZZ_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	[ -z "$$missing" ] || $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && cp -f ../data/*.csv . && mkdir -p corpus && \
	  ./fuzz_formula -max_total_time=$(FUZZ_SECONDS) -timeout=10 corpus ../fuzz/seeds

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
