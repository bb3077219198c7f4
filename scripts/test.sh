#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build (warnings are errors) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build (leaks are errors).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test
jobs=$(nproc)

# Tests and benchmarks turned on by name: scripts/example.sh configures the
# same build directory without them, and CMake keeps an option's last value.
cmake -S . -B build -G Ninja -DKEELO_WERROR=ON -DKEELO_TESTS=ON -DKEELO_BENCHMARKS=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error

cmake -S . -B build-asan -G Ninja -DKEELO_WERROR=ON -DKEELO_SANITIZE=ON -DKEELO_TESTS=ON -DKEELO_BENCHMARKS=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error
