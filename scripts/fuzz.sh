#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang 19 under AddressSanitizer
# and UndefinedBehaviorSanitizer, then fuzzes each harness named (default:
# all) in libFuzzer's fork mode, which keeps going past a finding.
#
#   scripts/fuzz.sh [module_text] [csv_input] [model_run] [bindings]
#
# bindings: the fuzzer's bytes steer the model generator
# (fuzz/module_generator.cpp) and the model runs under both bindings of the
# evaluator, which must agree; module_text compares both bindings too.
# scripts/differential.sh runs the generator over seeds without a fuzzer.
#
# FUZZ_SECONDS  wall time per harness (default 600)
# FUZZ_FORKS    fuzzing processes per harness (default 2)
# FUZZ_BUILD    build directory (default build-fuzz)
# FUZZ_MERGE=1  afterwards, merge the new inputs that add coverage into
#               fuzz/corpus/<harness> (what CI replays)
#
# New inputs collect in <build>/fuzz-work/<harness>/corpus, findings (crash-,
# leak-, timeout-, oom- files) in <build>/fuzz-work/<harness>/artifacts. A
# finding, once fixed, goes minimised into fuzz/regressions/<harness>/ and as
# a case into the unit tests of the code it broke. Replay one input with
# <build>/fuzz/fuzz_<harness> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --fuzz

build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-600}
forks=${FUZZ_FORKS:-2}
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then harnesses=(module_text csv_input model_run bindings); fi

CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DKEELO_FUZZ=ON -DKEELO_SANITIZE=ON -DKEELO_BENCHMARKS=OFF
targets=()
for harness in "${harnesses[@]}"; do targets+=("fuzz_$harness"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

root=$(pwd)
for harness in "${harnesses[@]}"; do
  work="$build/fuzz-work/$harness"
  mkdir -p "$work/corpus" "$work/artifacts"
  # A model run computes and writes every table twice: shorter inputs keep
  # it in milliseconds.
  max_len=8192
  if [ "$harness" = model_run ]; then max_len=2048; fi
  dict=()
  if [ -f "fuzz/dict/$harness.dict" ]; then dict=(-dict="$root/fuzz/dict/$harness.dict"); fi
  echo "== fuzzing $harness for ${seconds}s with $forks processes (log: $work/fuzz.log)"
  # Leaks are checked; a harness may log, so its output is closed.
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$root/$build/fuzz/fuzz_$harness" -fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -close_fd_mask=3 \
      "${dict[@]}" -artifact_prefix=artifacts/ \
      corpus "$root/fuzz/corpus/$harness" "$root/fuzz/regressions/$harness" >fuzz.log 2>&1) || true
  grep -E '^#[0-9]+' "$work/fuzz.log" | tail -n 1 || true
  found=$(find "$work/artifacts" -type f | wc -l)
  echo "   findings: $found (in $work/artifacts)"
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    "$build/fuzz/fuzz_$harness" -merge=1 -close_fd_mask=3 "fuzz/corpus/$harness" "$work/corpus" >"$work/merge.log" 2>&1
    echo "   corpus: $(find "fuzz/corpus/$harness" -type f | wc -l) inputs"
  fi
done
