# The two commands of the README:
#   make test  - installs what is missing, builds with ASan and UBSan and runs
#                every test; builds the tests that use threads with TSan and
#                runs them; then builds the fuzz targets with clang and runs
#                each for a bounded time.
#   make run   - installs what is missing, builds the release configuration and
#                runs the system's main job.
# Other targets: make bench (release build of the benchmarks), make clean.

JOBS ?= $(shell nproc)

# Clones in other folders (CI builds a fresh clone) share the compiler cache:
# paths are hashed relative to the checkout.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
GENERATOR = $$(command -v ninja >/dev/null 2>&1 && echo -G Ninja)
CTEST_FLAGS ?= --output-on-failure --timeout 900 -j$(JOBS)

.PHONY: all setup test test-asan test-tsan test-fuzz run bench clean

all: test

setup:
	@bash scripts/setup

test-asan: setup
	cmake -S . -B build/asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTOLVAR_SANITIZE=ON
	cmake --build build/asan -j$(JOBS)

# Only the tests labelled "threads" and what they link; a reported race ends
# the test with an error.
test-tsan: setup
	cmake -S . -B build/tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTOLVAR_TSAN=ON
	cmake --build build/tsan -j$(JOBS) --target thread_tests

test-fuzz: setup
	cmake -S . -B build/fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTOLVAR_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build/fuzz -j$(JOBS)

# The fuzz targets run first so that the last summary printed is the whole
# suite's.
test: test-asan test-tsan test-fuzz
	cd build/fuzz && ctest $(CTEST_FLAGS)
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest -L threads $(CTEST_FLAGS)
	# intercept_tls_get_addr=0: this compiler's runtime guesses the size of
	# a dlopen'd library's thread-local block from the 16 bytes before it
	# when the block starts 16 bytes into a page; for the OpenGL library's
	# heap-allocated block those bytes are an allocator header, and the
	# leak check at exit then reads a made-up range and crashes, depending
	# only on where the heap put the block. Without the interception the
	# blocks are still scanned through the thread's own descriptor.
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS)

run: setup
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j$(JOBS)
	./build/release/tools/make_sample_tsf/make_sample_tsf build/release/sample.tsf
	cd build/release && NEVRAVIEWER_HEADLESS=1 ./viewer/nevraviewer sample.tsf

bench: setup
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTOLVAR_BENCH=ON
	cmake --build build/release -j$(JOBS)
	@echo "benchmarks are in build/release/bench"

clean:
	rm -rf build
