# Two commands do all the set-up: `make run` and `make test`.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@scripts/run-sample.sh $(BUILD)

test: build
	@scripts/with-xvfb.sh scripts/ctest-strict.sh --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 600

# Every benchmark beside its peer or limit, then start-up under Xvfb.
bench: build
	@scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf build build-asan
