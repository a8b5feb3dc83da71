# The README's commands. Each one installs what it needs first, so a fresh
# Debian machine needs nothing but `make`.
BUILD  ?= build
JOBS   ?= $(shell nproc)
CMAKE  := cmake -G Ninja

.PHONY: deps deps-aarch64 deps-windows run test test-asan test-tsan test-aarch64 test-windows bench fuzz clean

deps:
	@bash scripts/install-deps.sh

deps-aarch64:
	@bash scripts/install-deps.sh aarch64

deps-windows:
	@bash scripts/install-deps.sh windows

$(BUILD)/release/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DQEV_BENCH=OFF

run: deps $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS) --target qev-server
	./$(BUILD)/release/qev-server $(ARGS)

# Line tables only: enough for backtraces and sanitizer reports, and the
# full debug information would cost about a third of the build's time.
# QEV_JSON_SCALAR_TESTS: the JSON reader's tests once more on the scalar
# paths that AArch64 runs (tests/CMakeLists.txt).
# The benchmarks build apart ($(BUILD)/bench): they are a tenth of this
# build's compile time. Only their check of the paced benchmarks' timing
# (bench/pacing), which reads no clock, is built here and runs with the
# suite (bench/CMakeLists.txt).
$(BUILD)/test/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)/test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQEV_JSON_SCALAR_TESTS=ON -DQEV_BENCH=OFF

test: deps $(BUILD)/test/build.ninja
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) --timeout 600

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (-DQEV_SANITIZE=ON, which keeps the assertions in); tests/sanitizers.cmake
# gives ctest their run-time options. -Og with line tables: what the reports
# need. With less inlining there is less code to instrument: the build takes
# a sixth less time than at -O1 (its largest units two fifths less), and the
# tests run as fast, since what they wait on is the server's clock and the
# network. The benchmarks are built here too, and each runs once as a test
# labelled bench, shortened (QEV_BENCH_SHORT, bench/short_run.hpp), so that
# none can break unseen; their figures come from `make bench`.
$(BUILD)/asan/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1" \
	  -DQEV_SANITIZE=ON -DQEV_BENCH=ON

# ASAN_TESTS="quic server casino e2e" builds and runs those areas' test
# programs only (tests/<area>), and the server; `bench` among them, the
# benchmark programs' short runs.
empty :=
space := $(empty) $(empty)
asan_target = $(if $(filter bench,$(1)),benchmarks,qev_$(1)_tests)
test-asan: deps $(BUILD)/asan/build.ninja
	cmake --build $(BUILD)/asan -j $(JOBS) \
	  $(if $(ASAN_TESTS),--target qev-server $(foreach a,$(ASAN_TESTS),$(call asan_target,$(a))))
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS) --timeout 600 \
	  $(if $(ASAN_TESTS),-L '^($(subst $(space),|,$(strip $(ASAN_TESTS))))$$')

# ThreadSanitizer over the two programs where the server's threads meet:
# the server's (the hub's shared state, the connections' request loops and
# the request pool, the member facts and the fixture's casino on a thread of
# its own) and the casino's (its service's executor and grouped commits).
# Both whole: on two cores they run in under a minute and a half, after a
# cold build of some seven. A build of its own (-DQEV_TSAN=ON, which keeps
# the assertions in), at -Og with line tables as the asan build;
# tests/tsan.cmake gives ctest its run-time options, so that any report
# fails its test.
$(BUILD)/tsan/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1" \
	  -DQEV_TSAN=ON -DQEV_BENCH=OFF

test-tsan: deps $(BUILD)/tsan/build.ninja
	cmake --build $(BUILD)/tsan -j $(JOBS) --target qev_server_tests qev_casino_tests
	cd $(BUILD)/tsan && ctest --output-on-failure -j $(JOBS) --timeout 600 -L '^(server|casino)$$'

# The same suite built for Linux on AArch64 and run under qemu-user. The
# benchmarks are not cross-built: their figures under emulation mean nothing.
# The test build's optimisation without its debug information, which nearly
# doubles the compile time of the largest files.
$(BUILD)/aarch64/build.ninja: | deps-aarch64
	$(CMAKE) -S . -B $(BUILD)/aarch64 -DQEV_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake

test-aarch64: deps-aarch64 $(BUILD)/aarch64/build.ninja
	cmake --build $(BUILD)/aarch64 -j $(JOBS)
	cd $(BUILD)/aarch64 && ctest --output-on-failure -j $(JOBS) --timeout 900

# The same suite built for Windows on x86-64 with MinGW-w64, against the
# Debian sources of its libraries built for Windows (once per machine and
# set of versions, outside the tree: scripts/windows-deps.sh), linked
# statically, and run under Wine. The build folder starts afresh when the
# libraries' prefix changes, since CMake keeps what it found there.
test-windows: deps-windows
	@prefix=$$(bash scripts/windows-deps.sh | tail -n 1) && \
	if [ "$$(cat $(BUILD)/windows/.prefix 2>/dev/null)" != "$$prefix" ]; then \
	  rm -rf $(BUILD)/windows && \
	  $(CMAKE) -S . -B $(BUILD)/windows -DQEV_BENCH=OFF \
	    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	    -DQEV_WINDOWS_PREFIX="$$prefix" && \
	  echo "$$prefix" > $(BUILD)/windows/.prefix; \
	fi
	bash scripts/wine-run.sh --session cmake --build $(BUILD)/windows -j $(JOBS)
	cd $(BUILD)/windows && bash $(CURDIR)/scripts/wine-run.sh --session \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

# The test build's flags, so that figures compare across the two, and only
# the benchmarks and what they run (the server) are built.
$(BUILD)/bench/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

bench: deps $(BUILD)/bench/build.ninja
	cmake --build $(BUILD)/bench -j $(JOBS) --target benchmarks
	@failed=; for b in $(BUILD)/bench/bench/bench_*; do echo "== $$b"; $$b || failed="$$failed $$(basename $$b)"; done; \
	  if [ -n "$$failed" ]; then echo "failed:$$failed"; exit 1; fi

# Every fuzz target for SECONDS each (60 by default), JOBS of them at a time,
# each from its corpus in $(BUILD)/fuzz/corpus/<target> (seeded from
# fuzz/seeds/<target> when there is one). A finding is saved as
# $(BUILD)/fuzz/findings/<target>-crash-... and fails the run.
fuzz: deps
	CXX=clang++ $(CMAKE) -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEV_FUZZ=ON -DQEV_BENCH=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_targets
	@bash fuzz/run.sh $(BUILD)/fuzz $(or $(SECONDS),60) $(JOBS)

clean:
	rm -rf $(BUILD)
