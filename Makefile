# Everyday commands; each one runs the set-up first, which takes seconds once done
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX = $(shell scripts/install-deps --print-prefix)

.PHONY: all deps configure build run test format clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$(PREFIX)"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run $(BUILD)/halvernook

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

format:
	clang-format -i src/*.cpp src/*.h tests/*/*.cpp tests/*/*.h bench/*.cpp

clean:
	rm -rf $(BUILD)

# Benchmarks: every figure beside its baseline, in a private Xvfb when there is no display
.PHONY: bench
bench: build
	scripts/with-xvfb $(BUILD)/bench/halvernook_bench
