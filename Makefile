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

fuzz: deps
	CXX=clang++ $(CMAKE) -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEV_FUZZ=ON -DQEV_BENCH=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target frame_fuzz
	mkdir -p $(BUILD)/fuzz/corpus
	./$(BUILD)/fuzz/fuzz/frame_fuzz -max_total_time=$(or $(SECONDS),60) $(BUILD)/fuzz/corpus

clean:
	rm -rf $(BUILD)
