#!/usr/bin/env bash
# A long campaign of the differential test of the table evaluator: models
# made by the generator (fuzz/module_generator.cpp) from consecutive seeds
# run under the binding with shortcuts and the plain binding; every model on
# which they differ is kept for minimising and fixing.
#
#   scripts/differential.sh [first-seed] [models] [processes]
#
# defaults: first seed 1000000, 200000 models, 4 processes. Builds
# compare_bindings in $DIFF_BUILD (default build-diff; DIFF_SANITIZE=1 for an
# AddressSanitizer + UndefinedBehaviorSanitizer build). Differing models go to
# <build>/differences/seed-<n>/, the processes' reports to
# <build>/differences/report-<k>.txt. Prints the counts and the CPU time.
set -euo pipefail
cd "$(dirname "$0")/.."

first=${1:-1000000}
models=${2:-200000}
processes=${3:-4}
build=${DIFF_BUILD:-build-diff}
sanitize=OFF
if [ "${DIFF_SANITIZE:-0}" = 1 ]; then sanitize=ON; fi

# compare_bindings is built with the tests (tests/fuzz), which need the
# packages of the tests: GoogleTest and python3 among them.
bash scripts/install-deps.sh --test
cmake -S . -B "$build" -G Ninja -DKEELO_SANITIZE="$sanitize" -DKEELO_TESTS=ON -DKEELO_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target compare_bindings

out="$build/differences"
# shellcheck source=seed_campaign.sh
source scripts/seed_campaign.sh
status=0
run_seed_campaign "$build/tests/fuzz/compare_bindings" "${TZ:-Asia/Tokyo}" "$first" "$models" "$processes" "$out" ||
  status=1
grep -h '^models' "$out"/report-*.txt | awk '{m += $2; c += $4; d += $6} END {printf "models %d, completed %d, differing %d\n", m, c, d}' FS='[ ,]+'
if [ "$status" -ne 0 ]; then
  echo "differences: $out"
  grep -h -A3 '^seed' "$out"/report-*.txt | head -40
fi
exit "$status"
