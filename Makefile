# make run      builds and runs the program
# make test     builds and passes every test (unit tests also under ASan + UBSan,
#               then the Windows builds' suite under Wine)
# make windows  builds the program, the viewer and the converter for 64- and 32-bit Windows
#
# On a fresh Debian 12 machine both first install the missing system packages
# (as root with apt-get; otherwise they print the apt-get line to run).

BUILD          ?= build
SANITIZE_BUILD ?= build-sanitize
WIN64_BUILD    ?= build-win64
WIN32_BUILD    ?= build-win32
JOBS           ?= $(shell nproc)

# Everything the build, the tests and the benchmarks need on a minimal Debian 12:
# the toolchain; GoogleTest and Google Benchmark; the GL, GLX, EGL, X11 (with
# xcb-glx) and PNG headers and link libraries, and XTest's to send real input
# in tests and benchmarks; Mesa's drivers to run GL without a GPU; Xvfb for the
# tests that need a display; the peer OBJ parser of the benchmarks; clang's
# libFuzzer for the fuzz targets; MinGW-w64, GoogleTest's sources and Wine for
# the Windows builds and their suite, with the Composite library Wine loads to
# show a child window's OpenGL (without it Wine draws into a pixmap that never
# reaches the screen, and the Windows viewer's panel stays black); the Wayland
# client, EGL-window, cursor and xkbcommon libraries with wayland-scanner and
# the protocols for the Wayland driver, and Weston for its tests; xkbcommon's
# keysyms and compose tables for what keys type, and setxkbmap for the tests
# that type on a layout of their own; CLI11 (header only) for the programs'
# options; pkg-config for the test of glpanel.pc.
PACKAGES := cmake ninja-build g++ \
            libgtest-dev libgmock-dev libbenchmark-dev \
            libgl-dev libopengl-dev libglx-dev libegl-dev libx11-dev libxext-dev libx11-xcb-dev libxcb-glx0-dev libxrandr-dev libpng-dev \
            libgl1-mesa-dri libglx-mesa0 libegl-mesa0 \
            libxtst-dev xvfb libtinyobjloader-dev clang libclang-rt-14-dev \
            g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest \
            wine wine64 libxcomposite1 \
            weston libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev pkg-config x11-xkb-utils \
            libcli11-dev

.PHONY: all deps configure build run test unit-test sanitize-test windows wine-test clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing || exit 1; \
	  else \
	    echo "Missing system packages. Run:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# With a display the program opens its window; without one (no DISPLAY, or
# one that cannot be reached) it renders the window to glpanel.png instead.
run: build
	@if [ -n "$$DISPLAY" ]; then \
	  $(BUILD)/bin/glpanel-demo; status=$$?; \
	  [ $$status -eq 2 ] || exit $$status; \
	fi; \
	$(BUILD)/bin/glpanel-demo --output glpanel.png && \
	  echo "No display here: the program's window was rendered to glpanel.png"

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize-test: deps
	@[ -f $(SANITIZE_BUILD)/build.ninja ] || cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DGLPANEL_SANITIZE=ON -DGLPANEL_UNIT_TESTS_ONLY=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target unit_tests
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(SANITIZE_BUILD)/bin/unit_tests --gtest_brief=1

# Windows: cross-compiled with MinGW-w64. The program's form is converted by
# the converter of the build for this machine.
HOST_FORMCONV = $(abspath $(BUILD))/bin/glpanel-formconv

$(WIN64_BUILD)/build.ninja: | deps
	cmake -S . -B $(WIN64_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DGLPANEL_HOST_FORMCONV=$(HOST_FORMCONV)

# 32-bit Windows is compiled and linked only: its programs cannot run here.
$(WIN32_BUILD)/build.ninja: | deps
	cmake -S . -B $(WIN32_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
	  -DGLPANEL_HOST_FORMCONV=$(HOST_FORMCONV) -DGLPANEL_WINDOWS_TESTS=OFF

windows: configure $(WIN64_BUILD)/build.ninja $(WIN32_BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target glpanel-formconv
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	cmake --build $(WIN32_BUILD) -j $(JOBS)

# The 64-bit Windows build's tests and programs under Wine, on an Xvfb and in
# a throw-away Wine prefix that the test program makes.
wine-test: build windows
	GLPANEL_WINDOWS_BIN=$(abspath $(WIN64_BUILD))/bin $(BUILD)/bin/wine_tests --gtest_brief=1

test: sanitize-test unit-test wine-test

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WIN64_BUILD) $(WIN32_BUILD)
