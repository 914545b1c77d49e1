# The commands of a fresh machine:
#   make demo    - set up, build, and run the programs on the example installation
#   make test    - set up, build both targets, and run every test under Wine on each of them (the
#                  32-bit release build and the 64-bit build), and the native sanitizer build's
#                  tests and short fuzz runs
#   make repeat  - the whole suite N times in a row on both builds (N=10), each run's failures
#   make package - the 32-bit release ZIP and Windows Installer package
#   make fuzz    - long fuzz runs: FUZZ_TIME seconds per target (FUZZ_TARGETS picks some)
#   make soak    - fault and load runs under Wine; make bench - the benchmark table
.PHONY: all bootstrap build build-x64 build-x86 build-native test repeat demo package soak bench fuzz format clean

all: build

bootstrap:
	@./scripts/bootstrap.sh

build-x64: bootstrap
	@cmake --preset windows-x64 >/dev/null
	@cmake --build --preset windows-x64

build-x86: bootstrap
	@cmake --preset windows-x86 >/dev/null
	@cmake --build --preset windows-x86

build: build-x64 build-x86

# The portable modules with the host's clang under AddressSanitizer and UndefinedBehaviorSanitizer,
# their unit tests and the fuzz targets.
build-native: bootstrap
	@cmake --preset native-asan >/dev/null
	@cmake --build --preset native-asan

# Every suite runs once, whatever an earlier one gave, and the run fails when any test failed: the
# 32-bit release build first, then the 64-bit build, then the native sanitizer build. No test is
# repeated: one that fails once fails the run.
test: build build-native
	@status=0; \
	ctest --preset windows-x86 -j2 || status=1; \
	ctest --preset windows-x64 -j2 || status=1; \
	ctest --preset native-asan -j2 || status=1; \
	exit $$status

# The whole suite N times in a row on both builds, each run's failures printed: make repeat N=10.
N ?= 10
repeat: build build-native
	@./scripts/repeat-tests.sh $(N)

FUZZ_TIME ?= 60
FUZZ_TARGETS ?=
fuzz: build-native
	@FUZZ_TIME=$(FUZZ_TIME) FUZZ_TARGETS="$(FUZZ_TARGETS)" ./scripts/fuzz.sh

demo: build-x86
	@./scripts/demo.sh

# Fault and load runs (not tests; about 15 minutes): one PASS/FAIL line each.
# Both run the 32-bit release build; VORLIX_BUILD=windows-x64 picks the other.
soak: build
	@./scripts/soak.sh

# The release packages from the 32-bit tree: build/windows-x86/Vorlix-<version>-win32.zip and
# build/windows-x86/Vorlix-<version>.msi.
package: build-x86
	@cmake --build --preset windows-x86 --target package msi

# Benchmarks (not tests; about 15 minutes): one table of figures beside same-run baselines.
bench: build
	@./scripts/bench.sh

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf build
