#!/usr/bin/env bash
# Installs what building keelo needs (only what is missing), builds keelo
# alone, runs the built-in example model in ./example-run and ends by showing
# where its outputs are and the reserve of each policy.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The tests and benchmarks are left out: they need packages the example does
# not.
cmake -S . -B build -G Ninja -DKEELO_TESTS=OFF -DKEELO_BENCHMARKS=OFF
cmake --build build -j "$(nproc)" --target keelo
rm -rf example-run && mkdir -p example-run
cd example-run
keelo=../build/keelo
model=fda_stat_ag33/fda_stat_ag33.morl
"$keelo" template fda_stat_ag33

messages=$(mktemp)
listing_dir=$(mktemp -d)
trap 'rm -rf -- "$messages" "$listing_dir"' EXIT

# keelo writes every message to standard error and exits with status 1 when
# the run fails. The messages are shown as they come, keeping their colour on
# a terminal.
colour=()
if [ -t 2 ]; then colour=(env CLICOLOR_FORCE=1); fi
status=0
"${colour[@]}" "$keelo" run "$model" --out-dir out || status=$?
if [ "$status" -ne 0 ]; then
  echo "example: the run of $model failed (see the messages above)" >&2
  exit 1
fi

# A second run lists the tables on the console (standard error, among its
# messages), from which the reserve table is taken. Its audit workbook, which
# the model's config block asks for, goes to a scratch directory.
status=0
"$keelo" run "$model" --out-ft term --out-dir "$listing_dir" 2>"$messages" >/dev/null || status=$?
reserves=$(awk '/^carvm columns [0-9]+ through [0-9]+$/ { if (chunks++) print ""; on = 1; print; next }
                on && /^\|/ { print; next }
                { on = 0 }' "$messages")
if [ "$status" -ne 0 ] || ! grep -q 'Completed run of ' "$messages" || [ -z "$reserves" ]; then
  cat "$messages" >&2
  echo "example: the console listing of $model failed (see the messages above)" >&2
  exit 1
fi

cat <<EOF

== The example model ran.

Model and its input files: $PWD/fda_stat_ag33
Outputs in $PWD/out:
$(cd out && ls -1 | sed 's/^/  /')
(one CSV file per table, as the model's config block asks; the audit workbook
restates every computed column as spreadsheet formulas; the LOG file holds
the run's messages)

Reserve per policy: carvm_reserve, the greater of the largest present values
of benefits without withdrawals (max_pv_no_wd) and with the free partial
withdrawals (max_pv_free_wd); t counts the policies of extract.csv from 0.

$reserves
EOF
