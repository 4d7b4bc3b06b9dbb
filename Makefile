# Set-up and build entry points; everything builds under build/.
JOBS   ?= $(shell nproc)
CMAKE  := cmake -G Ninja -Wno-dev
REL    := build/release
ASAN   := build/asan
UCHAR  := build/uchar
FUZZ   := build/fuzz
BENCH  := build/bench

.PHONY: all deps run test bench fuzz clean release

all: release

deps:
	@./scripts/install-deps

# A build tree is configured once, when it has no build file yet; after that
# its build reruns CMake itself when a CMakeLists changes.
$(REL)/build.ninja: | deps
	@$(CMAKE) -S . -B $(REL) -DCMAKE_BUILD_TYPE=Release -DZVN_TESTS=OFF >/dev/null
$(ASAN)/build.ninja: | deps
	@$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZVN_SANITIZE=ON >/dev/null
$(UCHAR)/build.ninja: | deps
	@$(CMAKE) -S . -B $(UCHAR) -DCMAKE_BUILD_TYPE=Debug -DZVN_SANITIZE=ON -DZVN_UNSIGNED_CHAR=ON >/dev/null
$(FUZZ)/build.ninja: | deps
	@CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZVN_FUZZ=ON >/dev/null
$(BENCH)/build.ninja: | deps
	@$(CMAKE) -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DZVN_TESTS=OFF -DZVN_BENCH=ON >/dev/null

release: deps $(REL)/build.ninja
	@cmake --build $(REL) -j $(JOBS)

run: release
	cd $(REL) && ./zvnkestra $(ARGS)

# Unit, integration and window tests under ASan/UBSan, the core tests with
# unsigned char, then the fuzz smoke runs.
test: deps $(ASAN)/build.ninja $(UCHAR)/build.ninja $(FUZZ)/build.ninja
	@cmake --build $(ASAN) -j $(JOBS)
	@cmake --build $(UCHAR) -j $(JOBS) --target zvn_core_tests
	@cmake --build $(FUZZ) -j $(JOBS) --target zvn_fuzzers
	@echo "== unsigned char: core tests"
	@cd $(UCHAR) && ctest -L core -j $(JOBS) --output-on-failure --timeout 300
	@echo "== fuzz smoke runs"
	@cd $(FUZZ) && ctest -j $(JOBS) --output-on-failure --timeout 300
	@echo "== all tests (ASan/UBSan)"
	@cd $(ASAN) && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: deps $(BENCH)/build.ninja
	@cmake --build $(BENCH) -j $(JOBS) --target zvn_benchmarks
	@rm -rf $(BENCH)/json && mkdir -p $(BENCH)/json
	@for b in $$(find $(BENCH)/bench -maxdepth 1 -type f -perm -u+x -name 'bench_*' | sort); do echo "== $$b"; $$b --benchmark_out=$(BENCH)/json/$$(basename $$b).json --benchmark_out_format=json || exit 1; done
	@echo "== summary"
	@python3 scripts/bench-summary $(BENCH)/json/*.json

fuzz: deps $(FUZZ)/build.ninja
	@cmake --build $(FUZZ) -j $(JOBS) --target zvn_fuzzers
	@for f in $$(find $(FUZZ)/tests/fuzz -maxdepth 1 -type f -perm -u+x -name 'fuzz_*' | sort); do echo "== $$f"; $$f -max_total_time=$${FUZZ_SECONDS:-120} $$(cat $$f.options) || exit 1; done

clean:
	rm -rf build
