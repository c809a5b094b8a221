# Entry points of the Quick start. Both install missing system packages
# through scripts/install-deps.sh first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DMPAENC_WERROR=ON -DMPAENC_BUILD_BENCH=ON

.PHONY: all deps configure build test demo clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs the whole test suite.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The main job: builds everything and runs the demo encode.
demo: build
	./scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
