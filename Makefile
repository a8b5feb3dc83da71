# The README's commands. Each one installs what it needs first, so a fresh
# Debian machine needs nothing but `make`.
BUILD  ?= build
JOBS   ?= $(shell nproc)
CMAKE  := cmake -G Ninja

.PHONY: deps run test bench fuzz clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/release/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DQEV_BENCH=OFF

run: deps $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS) --target qev-server
	./$(BUILD)/release/qev-server $(ARGS)

$(BUILD)/test/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)/test -DCMAKE_BUILD_TYPE=RelWithDebInfo

test: deps $(BUILD)/test/build.ninja
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps $(BUILD)/test/build.ninja
	cmake --build $(BUILD)/test -j $(JOBS)
	@for b in $(BUILD)/test/bench/bench_*; do echo "== $$b"; $$b; done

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
