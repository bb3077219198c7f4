#!/usr/bin/env bash
# Times whole runs of the built-in example model on books of N policies.
#
#   bench/run_example.sh [N...]        (default: 1000 10000)
#
# Builds keelo with optimisation in build-bench/ (RelWithDebInfo), writes the
# template fda_stat_ag33 into a scratch directory (audit workbook off: the
# model is measured, not the workbook), and for each N replaces
# its extract.csv with one of N policies made by bench/gen_extract.py (seed
# 1, or $SEED), then runs
#
#   keelo run <scratch>/fda_stat_ag33.morl --out-ft csv --out-dir <scratch>/out-N
#
# under /usr/bin/time -v from inside the scratch directory. Per N it reports
# how the run ended, the wall time, the peak resident memory (max RSS), the
# bytes of column storage the hypertables hold (measured by a second run in
# process, bench/example_storage.cpp), and the CSV files written. The timing covers the run alone, not the generation of the input.
#
# A run that stops with an error is still measured: its figures are those of
# the part that ran (the model's inputs are read before its first table).
#
# Environment: SEED (default 1); KEEP=1 keeps the scratch directory and
# prints its path; JOBS (default: the number of processors) for the build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
seed=${SEED:-1}
jobs=${JOBS:-$(nproc)}
if [[ $# -eq 0 ]]; then
  set -- 1000 10000
fi
for n in "$@"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "run_example: N must be a whole number, got '$n'" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "run_example: /usr/bin/time is missing (Debian package 'time')" >&2; exit 2; }

echo "== building keelo in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEELO_TESTS=OFF -DKEELO_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target keelo bench_example_storage -j "$jobs" >/dev/null
keelo="$build/keelo"
storage_probe="$build/bench/bench_example_storage"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/keelo-bench.XXXXXX")
if [[ ${KEEP:-0} == 1 ]]; then
  echo "== scratch directory kept: $scratch" >&2
else
  trap 'rm -rf -- "$scratch"' EXIT
fi
model="$scratch/model"
"$keelo" template fda_stat_ag33 "$model" 2>/dev/null
# The model alone is measured: its config block turns the audit workbook on.
sed -i 's/^\([[:space:]]*audit:\)[[:space:]]*true;/\1 false;/' "$model/fda_stat_ag33.morl"

# The bytes of column storage the run's hypertables hold, from a second run
# in process (bench/example_storage.cpp).
storage_bytes() {
  (cd "$model" && "$storage_probe" "$model/fda_stat_ag33.morl" "$1" 2>/dev/null) |
    sed -n 's/^hypertable storage: \([0-9]*\) bytes$/\1/p'
}

# Wall-clock time of /usr/bin/time -v ("h:mm:ss" or "m:ss.ss") in seconds.
wall_seconds() {
  sed -n 's/^.*Elapsed (wall clock) time.*: //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'
}

max_rss_kib() {
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"
}

printf '%-8s %-40s %9s %12s %16s %6s\n' N outcome wall_s max_rss_MiB storage_bytes csvs
for n in "$@"; do
  python3 "$root/bench/gen_extract.py" "$n" --seed "$seed" -o "$model/extract.csv"
  out="$scratch/out-$n"
  messages="$scratch/messages-$n.txt"
  timing="$scratch/time-$n.txt"
  # keelo exits 1 after a failed run; the error it ended with is in its last
  # message.
  status=0
  (cd "$model" && /usr/bin/time -v -o "$timing" "$keelo" run "$model/fda_stat_ag33.morl" \
    --out-ft csv --out-dir "$out") 2>"$messages" || status=$?

  if grep -q 'Completed run of' "$messages"; then
    outcome=completed
  elif outcome=$(grep -oE 'error\.[A-Za-z]+' "$messages" | tail -n 1); then
    :
  else
    outcome="exit status $status"
  fi
  inputs=$(grep -c "^info: Reading file" "$messages" || true)
  outcome="$outcome (${inputs} inputs read)"
  rss=$(max_rss_kib "$timing")
  storage=$(storage_bytes "$scratch/probe-$n")
  csvs=$(find "$out" -maxdepth 1 -name '*.csv' 2>/dev/null | wc -l)
  printf '%-8s %-40s %9s %12s %16s %6s\n' "$n" "$outcome" "$(wall_seconds "$timing")" \
    "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "${storage:-n/a}" "$csvs"
  if [[ ${KEEP:-0} == 1 ]]; then
    echo "   messages: $messages, log: $out" >&2
  fi
done
