# Everyday commands; each one runs the set-up first, which takes seconds once done
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
DURATION ?= 600
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WEB_PORT ?= 8080
# CI builds fail on any warning in our own code
WERROR ?= $(if $(filter true 1 yes,$(CI)),ON,OFF)

# The desktop build, and the other platforms' builds in folders of their own
WINDOWS_BUILD = $(BUILD)/windows
WEB_BUILD = $(BUILD)/web-build
WEB_PAGE = $(BUILD)/web

# The Debian architectures cross-built here, one row each in the table, each in
# $(BUILD)/ARCH; a machine of one of them builds for itself: its desktop build is that one
ARCHITECTURES := $(shell awk '!/^\#/ && NF { print $$1 }' scripts/deps/debian-architectures)
HOST_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
CROSS := $(filter-out $(HOST_ARCH),$(ARCHITECTURES))

# Where the set-up put raylib for each target; read when a recipe runs, after its set-up
PREFIX = $(shell scripts/install-deps --print-prefix)
WINDOWS_PREFIX = $(shell scripts/install-deps --target windows --print-prefix)
WEB_PREFIX = $(shell scripts/install-deps --target web --print-prefix)
ARCH_PREFIX = $(shell scripts/install-deps --target $(1) --print-prefix)

.PHONY: all deps configure build run test format clean package deb bench check-sanitize soak memcheck \
	windows-deps windows package-windows web-deps web serve-web release check-reproducible pictures stock \
	$(ARCHITECTURES) $(ARCHITECTURES:%=%-deps) $(ARCHITECTURES:%=package-%)

all: build

deps:
	scripts/install-deps

# A new set-up prefix must win over the one an older configure cached, here and below
configure: deps
	cmake -S . -B $(BUILD) -U raylib_DIR -U glfw3_DIR -DCMAKE_BUILD_TYPE=Release -DHALVERNOOK_WERROR=$(WERROR) -DCMAKE_PREFIX_PATH="$(PREFIX)" \
		-DHALVERNOOK_WINDOWS_EXE="$(abspath $(WINDOWS_BUILD))/halvernook.exe" \
		-DHALVERNOOK_ARCHITECTURE_BUILDS="$(abspath $(BUILD))"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run $(BUILD)

# Everything: the desktop program, the Windows .exe and its installer under Wine,
# the web page in headless Chromium and each Debian architecture's build under qemu,
# each built first; all but the release built twice, which make check-reproducible runs;
# the benchmarks' stock peers too, which the quick bench run weighs the program against
test: build package-windows web stock tests/web/node_modules/.package-lock.json $(CROSS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE reproducible

# The same files the source_format test checks
format: configure
	cmake --build $(BUILD) --target format

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)

# Release artefacts: the Debian package, the Windows zip and installer, and the
# Debian package of each architecture in the table
package: deb package-windows $(CROSS:%=package-%)

deb: build
	cpack --config $(BUILD)/CPackConfig.cmake -G DEB -B $(BUILD)

# Every artefact in one folder with a SHA256SUMS: the packages, the Windows program,
# zip and installer, and the web page, linked on its own into release/web (the browser
# tests leave their pictures in build/web). Two builds of one commit on one Debian
# release give the same bytes (docs/building.md)
RELEASE = $(BUILD)/release
VERSION = $(shell sed -n 's/^project.halvernook VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
release: package
	rm -rf $(RELEASE)
	$(MAKE) web WEB_BUILD=$(BUILD)/release-web-build WEB_PAGE=$(RELEASE)/web
	cp $(BUILD)/halvernook_$(VERSION)_$(or $(HOST_ARCH),amd64).deb $(CROSS:%=$(BUILD)/halvernook_$(VERSION)_%.deb) \
		$(BUILD)/halvernook-$(VERSION)-windows-x86_64.zip $(BUILD)/halvernook-$(VERSION)-windows-x86_64.msi $(RELEASE)/
	cp $(WINDOWS_BUILD)/halvernook.exe $(RELEASE)/halvernook-$(VERSION)-windows-x86_64.exe
	cd $(RELEASE) && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS
	@echo "release: $(RELEASE)/SHA256SUMS"; cat $(RELEASE)/SHA256SUMS

# make release twice more, in two other folders with other umasks, time zones,
# locales, user and host names and numbers of jobs, every artefact compared
# (tests/release/check-reproducible; its reports in build/tests/release/work)
check-reproducible: configure
	ctest --test-dir $(BUILD) --output-on-failure -L reproducible

# The README's and the docs' pictures, made from the build: X11, weston, the browser
pictures: build web tests/web/node_modules/.package-lock.json
	scripts/pictures $(BUILD)

# Benchmarks: every figure beside its baseline, in a private Xvfb when there is no display;
# CPU at rest and turning on X11, Wayland and Wine beside an empty window; the web page's
# beside an empty raylib page
bench: build windows web stock tests/web/node_modules/.package-lock.json
	$(BUILD)/tools/halvernook_xsession bench/run $(BUILD)

# The peers make bench weighs the program against: the program and an empty window (an
# empty page for the web) built on stock raylib and GLFW, the same Debian sources without
# our patches and defines (scripts/install-deps --stock), in build/stock/<platform>;
# bench/stock_raylib.cpp stands in for the one call stock raylib lacks
STOCK_BUILD = $(BUILD)/stock
STOCK_OPTIONS = -U raylib_DIR -U glfw3_DIR -DCMAKE_BUILD_TYPE=Release -DHALVERNOOK_ANY_RAYLIB=ON -DHALVERNOOK_STOCK_PEER=ON \
	-DHALVERNOOK_TESTS=OFF -DHALVERNOOK_BENCH=ON -Wno-dev
stock:
	scripts/install-deps --stock
	cmake -S . -B $(STOCK_BUILD)/desktop $(STOCK_OPTIONS) -DCMAKE_PREFIX_PATH="$$(scripts/install-deps --stock --print-prefix)" \
		>$(STOCK_BUILD)-desktop.log 2>&1 || { cat $(STOCK_BUILD)-desktop.log; exit 1; }
	cmake --build $(STOCK_BUILD)/desktop -j $(JOBS) --target halvernook halvernook_empty_window
	scripts/install-deps --target windows --stock
	cmake -S . -B $(STOCK_BUILD)/windows $(STOCK_OPTIONS) -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/cmake/mingw-w64-x86_64.cmake" \
		-DCMAKE_PREFIX_PATH="$$(scripts/install-deps --target windows --stock --print-prefix)" \
		-DHALVERNOOK_PACKAGE_DIR="$(abspath $(STOCK_BUILD))/windows" \
		>$(STOCK_BUILD)-windows.log 2>&1 || { cat $(STOCK_BUILD)-windows.log; exit 1; }
	cmake --build $(STOCK_BUILD)/windows -j $(JOBS) --target halvernook halvernook_empty_window
	scripts/install-deps --target web --stock
	. scripts/deps/emscripten-env.sh && EmscriptenEnvironment && \
		emcmake cmake -S . -B $(STOCK_BUILD)/web-build $(STOCK_OPTIONS) \
			-Draylib_DIR="$$(scripts/install-deps --target web --stock --print-prefix)/lib/cmake/raylib" \
			-DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$(abspath $(STOCK_BUILD))/web" \
			>$(STOCK_BUILD)-web.log 2>&1 || { cat $(STOCK_BUILD)-web.log; exit 1; } && \
		cmake --build $(STOCK_BUILD)/web-build -j $(JOBS) --target halvernook_page halvernook_empty_page_page

# Windows: cross-built with MinGW-w64, tested under Wine by `make test`
windows-deps:
	scripts/install-deps --target windows

windows: windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -U raylib_DIR -U glfw3_DIR -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/cmake/mingw-w64-x86_64.cmake" \
		-DCMAKE_BUILD_TYPE=Release -DHALVERNOOK_WERROR=$(WERROR) -DCMAKE_PREFIX_PATH="$(WINDOWS_PREFIX)" -DHALVERNOOK_TESTS=OFF -DHALVERNOOK_BENCH=ON \
		-DHALVERNOOK_PACKAGE_DIR="$(abspath $(BUILD))"
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

package-windows: windows
	cmake --build $(WINDOWS_BUILD) --target windows_zip windows_msi

# Each Debian architecture of the table (scripts/deps/debian-architectures):
# cross-built against its sysroot in $(BUILD)/ARCH, packaged as
# halvernook_<version>_ARCH.deb, tested under qemu by `make test`: make ARCH,
# make package-ARCH, make ARCH-deps
$(CROSS:%=%-deps): %-deps:
	scripts/install-deps --target $*

$(CROSS): %: %-deps
	@# CMake keeps a folder's first toolchain file: one configured with another starts afresh
	@if ls $(BUILD)/$*/CMakeFiles/*/CMakeSystem.cmake >/dev/null 2>&1 && \
		! grep -qF '$(CURDIR)/cmake/debian-cross.cmake' $(BUILD)/$*/CMakeFiles/*/CMakeSystem.cmake; then rm -rf $(BUILD)/$*; fi
	cmake -S . -B $(BUILD)/$* -U raylib_DIR -U glfw3_DIR -U GLESV2_LIBRARY \
		-DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/cmake/debian-cross.cmake" -DHALVERNOOK_ARCHITECTURE=$* \
		-DCMAKE_BUILD_TYPE=Release -DHALVERNOOK_WERROR=$(WERROR) \
		-DCMAKE_SYSROOT="$(realpath $(call ARCH_PREFIX,$*)/sysroot)" -DCMAKE_PREFIX_PATH="$(call ARCH_PREFIX,$*)" \
		-DHALVERNOOK_TESTS=OFF -DHALVERNOOK_BENCH=OFF
	cmake --build $(BUILD)/$* -j $(JOBS)

$(CROSS:%=package-%): package-%: %
	cpack --config $(BUILD)/$*/CPackConfig.cmake -G DEB -B $(BUILD)

ifneq ($(filter $(HOST_ARCH),$(ARCHITECTURES)),)
$(HOST_ARCH) $(HOST_ARCH)-deps package-$(HOST_ARCH):
	@echo "make $@: this machine is $(HOST_ARCH) itself; make build and make package build for it"
endif

# The web build: the same CMake project built with emscripten, the page (html,
# js, wasm) in build/web on its own, tested in headless Chromium
web-deps:
	scripts/install-deps --target web

web: web-deps
	. scripts/deps/emscripten-env.sh && EmscriptenEnvironment && \
		emcmake cmake -S . -B $(WEB_BUILD) -U raylib_DIR -DCMAKE_BUILD_TYPE=Release -DHALVERNOOK_WERROR=$(WERROR) \
			-Draylib_DIR="$(WEB_PREFIX)/lib/cmake/raylib" -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$(abspath $(WEB_PAGE))" \
			-DHALVERNOOK_TESTS=OFF -DHALVERNOOK_BENCH=ON && \
		cmake --build $(WEB_BUILD) -j $(JOBS)

serve-web: web
	scripts/serve-web $(WEB_PAGE) $(WEB_PORT)

tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund

# The program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# every test run on them; raylib and GLFW stay as the set-up built them
check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -U raylib_DIR -U glfw3_DIR -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERNOOK_SANITIZE=ON -DHALVERNOOK_WERROR=$(WERROR) \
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
