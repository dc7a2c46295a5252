# Entry points. Programs land in build/bin/.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all setup build test asan asan-build bench bench-load fuzz demo clean

all: build

setup:
	@bash scripts/setup

build/build.ninja:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: build/build.ninja
	cmake --build build -j $(JOBS)

test: setup
	$(MAKE) build
	cd build && ctest --output-on-failure -j $(JOBS) --timeout 600

build-asan/build.ninja:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DORVEL_BENCH=OFF $(CMAKE_FLAGS)

asan-build: build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)

asan: setup
	$(MAKE) asan-build
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

bench: setup build
	@for b in build/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.5; done

# make bench-load [PLAYERS=1000]: the bots against the server on two cores and against an echo
# baseline on the same cores (bench/tools/run_load.sh; RATE, PROBE, SECONDS_MEASURED, SERVER_CORES,
# BOT_CORES from the environment).
PLAYERS ?= 1000
bench-load: build
	@bash bench/tools/run_load.sh $(PLAYERS)

build-fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_FUZZ=ON -DORVEL_BENCH=OFF -DORVEL_TESTS=OFF

# make fuzz [FUZZ_SECONDS=600]: runs every fuzz target for that long each, corpus kept in build-fuzz/corpus/.
fuzz: setup build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/bin/fuzz_*; do \
	  name=$$(basename $$f); mkdir -p build-fuzz/corpus/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus/$$name fuzz/seeds/$$name || exit 1; \
	done

# make demo: a local server (.demo/) and the client against it, in a window when there is a display.
demo:
	@bash scripts/demo

clean:
	rm -rf build build-asan build-fuzz
