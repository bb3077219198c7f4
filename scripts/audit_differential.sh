#!/usr/bin/env bash
# A long campaign of the differential test of the audit workbook: models
# made by the generator (fuzz/module_generator.cpp) from consecutive seeds
# run with --audit --wav --wai --out-ft csv, LibreOffice recalculates each
# audit workbook (20 per start), and every cell of every sheet is compared
# with keelo's CSV output. A difference the guide lists (an infinity or NaN,
# single precision, DAYS360 at the end of February, float MOD, text
# equality, summer time) is counted by its cause; every model with any other difference
# is kept for minimising and fixing.
#
#   scripts/audit_differential.sh [first-seed] [models] [processes]
#
# defaults: first seed 1000000, 1000 models, 4 processes; TZ defaults to
# Pacific/Port_Moresby (east of UTC, +10 since 1895: no summer time among
# the generated dates, which Asia/Tokyo had from 1948 to 1951). Builds compare_audits
# in $DIFF_BUILD (default build-diff). Models with unexplained differences go
# to <build>/audit-differences/seed-<n>/, the processes' reports to
# <build>/audit-differences/report-<k>.txt (AUDIT_EXPLAINED=1 lists the
# explained differences there too). Prints the counts and the CPU time.
set -euo pipefail
cd "$(dirname "$0")/.."

first=${1:-1000000}
models=${2:-1000}
processes=${3:-4}
build=${DIFF_BUILD:-build-diff}

# compare_audits is built with the tests (tests/fuzz), which need the
# packages of the tests: GoogleTest, python3 and LibreOffice among them.
bash scripts/install-deps.sh --test
cmake -S . -B "$build" -G Ninja -DKEELO_TESTS=ON -DKEELO_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target compare_audits

out="$build/audit-differences"
# shellcheck source=seed_campaign.sh
source scripts/seed_campaign.sh
status=0
run_seed_campaign "$build/tests/fuzz/compare_audits" "${TZ:-Pacific/Port_Moresby}" "$first" "$models" "$processes" \
  "$out" || status=1
# The summary lines of the reports, added up.
grep -h '^models' "$out"/report-*.txt |
  awk '{m += $2; a += $4; c += $6; e += $8; u += $10; f += $12}
       END {printf "models %d, audited %d, cells %d, equal %d, unexplained %d in %d models\n", m, a, c, e, u, f}' \
    FS='[ ,]+'
grep -h '^  ' "$out"/report-*.txt | grep -v '^   ' |
  awk -F': ' '/^  (cells without|explained by)/ {n[$1] += $2} END {for (k in n) printf "%s: %d\n", k, n[k]}' | sort
if [ "$status" -ne 0 ]; then
  echo "differences: $out"
  grep -h -A3 '^seed' "$out"/report-*.txt | head -40
fi
exit "$status"
