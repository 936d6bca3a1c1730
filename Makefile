# The two set-up commands of the README are `make run` and `make test`; both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell n=$$(nproc); [ $$n -gt 6 ] && n=6; echo $$n)
BUILD ?= build
PRESET ?= dev
FUZZ_SECONDS ?= 60

.PHONY: all deps web build test bench run fuzz clean format

all: build

deps:
	@bash scripts/install-deps.sh

web: deps
	@if [ -f web/package.json ]; then bash scripts/build-web.sh; fi

build: web
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/run-tests.sh $(BUILD)

bench:
	@$(MAKE) --no-print-directory build PRESET=release BUILD=build-release
	@bash scripts/run-bench.sh build-release

run: build
	@bash scripts/run.sh $(BUILD)

# The fuzz programs (clang, build-fuzz/), each run FUZZ_SECONDS on its seed corpus.
fuzz:
	@bash tests/fuzz/run-fuzz.sh $(FUZZ_SECONDS) $(JOBS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-release build-asan build-fuzz web/dist
