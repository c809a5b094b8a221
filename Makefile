# SPDX-License-Identifier: BSD-2-Clause
# Entry points of the Quick start. Both install missing system packages
# through scripts/install-deps.sh first: `make demo` only what building and
# running the encoder needs, `make test` (and `make`) everything.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DMPAENC_WERROR=ON -DMPAENC_BUILD_TESTS=ON -DMPAENC_BUILD_BENCH=ON
DEMO_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DMPAENC_WERROR=ON -DMPAENC_BUILD_TESTS=OFF -DMPAENC_BUILD_BENCH=OFF

.PHONY: all deps deps-build configure build test check-quick demo deb clean abi-check abi-baseline dist dist-windows format check-format

all: build

deps:
	./scripts/install-deps.sh

deps-build:
	./scripts/install-deps.sh --build

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs the whole test suite (an error when no test was
# configured, e.g. without GoogleTest).
test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The quick tier, for before a commit (under a minute once built): the unit
# tests, the misuse tests and the golden streams, i.e. the ctest tests
# labelled quick (tests/CMakeLists.txt); the whole CI is .ci/run.
check-quick: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) -L quick

# The main job: builds the library and the encoder (no tests, no
# benchmarks) and runs the demo encode.
demo: deps-build
	cmake -S . -B $(BUILD) $(DEMO_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	./scripts/demo.sh $(BUILD)

# The Debian packages, checked by lintian: the .deb files land in
# $(DEB_OUT) (build-deb/). DEB_BUILD_OPTIONS=nocheck skips the package
# build's reduced test run.
DEB_OUT ?= build-deb
deb:
	./scripts/install-deps.sh --deb
	./scripts/build-deb.sh $(DEB_OUT)

# The shared library's binary interface against abi/libmpaenc.so.0.abi
# (scripts/check-abi.sh; its own RelWithDebInfo build in build-abi), and the
# baseline rewritten from the current library (commit it on its own).
abi-check:
	./scripts/check-abi.sh

abi-baseline:
	./scripts/check-abi.sh --update

# The source archive of HEAD, reproducible: dist/mpaenc-X.Y.Z.tar.gz and
# its .sha256 (scripts/dist.sh; --check builds it twice and builds it).
dist:
	./scripts/dist.sh

# The 32-bit Windows kit: dist/mpaenc-X.Y.Z-win32.zip and its .sha256 (the
# DLL, both import libraries, .def, header, LICENSE, README.txt;
# scripts/dist-windows.sh, whose --check links and runs hosts under Wine).
dist-windows:
	./scripts/dist-windows.sh

# The layout of every tracked C/C++ file (.clang-format, clang-format 14):
# `make format` rewrites them, `make check-format` prints what differs.
format:
	./scripts/check-format.sh --apply

check-format:
	./scripts/check-format.sh

clean:
	rm -rf $(BUILD) $(DEB_OUT)
