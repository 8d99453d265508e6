# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: deps run test test-asan test-tsan bench build clean media fuzz

deps:
	@bash scripts/install-deps.sh

$(BUILD)/release/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/release/CMakeCache.txt
	cmake --build $(BUILD)/release -j $(JOBS)

run: build
	$(BUILD)/release/kestrani-selftest

test: build
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DKESTRANI_SANITIZE=address
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANI_SANITIZE=thread
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# libFuzzer entry points built with clang (DEVELOPERS.md), their seed corpora from tests/media,
# then the disc file readers fuzzed for FUZZ_SECONDS; the others are run by hand.
FUZZ_SECONDS ?= 60
fuzz: deps
	@bash scripts/install-deps.sh --fuzz
	cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKESTRANI_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz
	bash fuzz/make-seeds.sh $(BUILD)/fuzz/seeds
	mkdir -p $(BUILD)/fuzz/corpus-bd
	for f in tests/media/bd/*/*.bdmv; do cp "$$f" "$(BUILD)/fuzz/corpus-bd/$$(basename $$(dirname $$f))-$$(basename $$f)"; done
	$(BUILD)/fuzz/fuzz/fuzz_bd -max_total_time=$(FUZZ_SECONDS) -max_len=100000 $(BUILD)/fuzz/corpus-bd

media:
	@bash scripts/install-deps.sh --media
	bash tests/media/make-media.sh

clean:
	rm -rf $(BUILD)
