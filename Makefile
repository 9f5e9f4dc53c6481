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
	scripts/run $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Release artefacts: each platform adds its own prerequisite to package
.PHONY: package deb
package: deb

deb: build
	cpack --config $(BUILD)/CPackConfig.cmake -G DEB -B $(BUILD)

format:
	clang-format -i src/*.cpp src/*.h tests/*/*.cpp tests/*/*.h bench/*.cpp

clean:
	rm -rf $(BUILD)
