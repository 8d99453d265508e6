# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
# New build folders use Ninja (installed by `deps`): it compiles a target's files while the
# libraries they link are still being built, where make waits for each library in turn. A folder
# keeps the generator it was made with.
export CMAKE_GENERATOR ?= Ninja

# Test programs carry ctest labels (tests/CMakeLists.txt): the AddressSanitizer
# run leaves out `slow`, the ThreadSanitizer run takes only `threaded`.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# Qt is not instrumented: the memory calls made inside it (its thread pools hand work over under
# locks TSan cannot see) are left out, our own accesses are all checked.
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 suppressions=$(CURDIR)/tests/tsan.supp"

.PHONY: deps run test test-asan test-tsan build build-asan build-tsan \
	check check-asan check-tsan bench clean media fuzz fuzz-build screenshots configure-sanitizers

deps:
	@bash scripts/install-deps.sh

$(BUILD)/release/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/release/CMakeCache.txt
	cmake --build $(BUILD)/release -j $(JOBS)

# Opens the application window; without a display it says so and fails.
run: build
	@$(BUILD)/release/kestrani

test: build
	$(MAKE) --no-print-directory check

test-asan: build-asan
	$(MAKE) --no-print-directory check-asan

test-tsan: build-tsan
	$(MAKE) --no-print-directory check-tsan

# A build folder is configured once; the build re-runs CMake itself when a CMakeLists.txt changes.
$(BUILD)/asan/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DKESTRANI_SANITIZE=address

$(BUILD)/tsan/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANI_SANITIZE=thread

configure-sanitizers: $(BUILD)/asan/CMakeCache.txt $(BUILD)/tsan/CMakeCache.txt

build-asan: deps $(BUILD)/asan/CMakeCache.txt
	cmake --build $(BUILD)/asan -j $(JOBS)

build-tsan: deps $(BUILD)/tsan/CMakeCache.txt
	cmake --build $(BUILD)/tsan -j $(JOBS)

# Run what is built, without building.
check:
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

check-asan:
	cd $(BUILD)/asan && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -LE slow

check-tsan:
	cd $(BUILD)/tsan && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) -L threaded

bench: build
	@for b in $(BUILD)/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# libFuzzer entry points built with clang (DEVELOPERS.md), their seed corpora from tests/media,
# then the disc file readers fuzzed for FUZZ_SECONDS; the others are run by hand.
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	bash fuzz/make-seeds.sh $(BUILD)/fuzz/seeds
	mkdir -p $(BUILD)/fuzz/corpus-bd
	for f in tests/media/bd/*/*.bdmv; do cp "$$f" "$(BUILD)/fuzz/corpus-bd/$$(basename $$(dirname $$f))-$$(basename $$f)"; done
	$(BUILD)/fuzz/fuzz/fuzz_bd -max_total_time=$(FUZZ_SECONDS) -max_len=100000 $(BUILD)/fuzz/corpus-bd

# The fuzz programs built and not run (CI compiles them so that the clang build cannot break unseen).
fuzz-build: deps
	@bash scripts/install-deps.sh --fuzz
	cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKESTRANI_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz

media:
	@bash scripts/install-deps.sh --media
	bash tests/media/make-media.sh

clean:
	rm -rf $(BUILD)

# PNGs of the application's windows on a 10,000-media library, under a virtual display.
screenshots: build
	bash scripts/screenshots.sh $(BUILD)
