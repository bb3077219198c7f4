# Sourced by the differential campaigns (scripts/differential.sh,
# scripts/audit_differential.sh): runs a comparison tool over consecutive
# seeds in parallel processes.
#
#   run_seed_campaign <tool> <zone> <first> <models> <processes> <out>
#
# Process k runs `TZ=<zone> <tool> --seeds <from> <count> <out>` over its
# share of the seeds, its report to <out>/report-<k>.txt and the runs'
# messages to <out>/messages-<k>.txt (those of an earlier campaign are
# removed first). Prints the CPU and wall times; the
# status is 1 when any process failed (found a difference).
run_seed_campaign() {
  local tool=$1 zone=$2 first=$3 models=$4 processes=$5 out=$6
  mkdir -p "$out"
  # The reports of an earlier campaign would be added up with these.
  rm -f "$out"/report-*.txt "$out"/messages-*.txt
  local per=$(( (models + processes - 1) / processes ))
  local start
  start=$(date +%s)
  local pids=()
  local k from count
  for ((k = 0; k < processes; k++)); do
    from=$(( first + k * per ))
    count=$per
    if (( k * per + count > models )); then count=$(( models - k * per )); fi
    (( count > 0 )) || continue
    TZ=$zone "$tool" --seeds "$from" "$count" "$out" >"$out/report-$k.txt" 2>"$out/messages-$k.txt" &
    pids+=($!)
  done
  local status=0 pid
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  local end
  end=$(date +%s)
  times
  echo "== wall time $((end - start)) s (CPU time: the second line above, user and system of the processes)"
  return "$status"
}
