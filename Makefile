# Everyday commands; each one runs the set-up first, which takes seconds once done
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
DURATION ?= 600
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX = $(shell scripts/install-deps --print-prefix)

.PHONY: all deps configure build run test format clean check-sanitize soak memcheck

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
	rm -rf $(BUILD) $(SANITIZE_BUILD)

# The program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# every test run on them; raylib and GLFW stay as the set-up built them
check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERNOOK_SANITIZE=ON \
		-DCMAKE_PREFIX_PATH="$(PREFIX)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	scripts/check-sanitize $(SANITIZE_BUILD)

# Input storms on the real program for a while: make soak [DURATION], or
# DURATION=..., in seconds or with s, m or h (10 minutes by default)
ifeq (soak,$(firstword $(MAKECMDGOALS)))
    ifneq ($(word 2,$(MAKECMDGOALS)),)
        DURATION := $(word 2,$(MAKECMDGOALS))
        $(eval $(DURATION):;@:)
    endif
endif
soak: build
	scripts/soak $(BUILD) $(DURATION)

# Valgrind's memcheck on a short scripted run
memcheck: build
	scripts/memcheck $(BUILD)
