#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build side by side, one process each, for SECONDS_EACH seconds
# (default 600), each stopped as a finding once its memory passes RSS_LIMIT_MB (default 2048). New
# inputs go to BUILD_DIR/fuzz-work/<harness>, crashes to BUILD_DIR/fuzz-found/, logs to
# BUILD_DIR/fuzz-logs/; the committed seed corpora are read, never written.
#   BUILD_DIR=build/fuzz SECONDS_EACH=600 RSS_LIMIT_MB=2048 bash orvanta/fuzz/run_fuzzers.sh [harness ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-build/fuzz}
seconds=${SECONDS_EACH:-600}
rss_limit=${RSS_LIMIT_MB:-2048}
declare -A corpus=(
  [fuzz_nifti_read]=nifti/fuzz/corpus
  [fuzz_ascii_matrix]=numerikon/fuzz/corpus_ascii
  [fuzz_qarn_binary_matrix]=numerikon/fuzz/corpus_qarn_binary
  [fuzz_part_matrix]=orvanta/fuzz/corpus_part_matrix
  [fuzz_model_description]=orvanta/fuzz/corpus_model_description
  [fuzz_grid_search]=orvanta/fuzz/corpus_grid_search
)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${!corpus[@]}")
mkdir -p "$build/fuzz-found" "$build/fuzz-logs"
pids=()
for h in "${harnesses[@]}"; do
  bin=$(find "$build" -name "$h" -type f -perm -u+x | head -n 1)
  [ -n "$bin" ] || { echo "no $h in $build (configure with -DORVANTA_FUZZ=ON)" >&2; exit 1; }
  mkdir -p "$build/fuzz-work/$h"
  "$bin" -max_total_time="$seconds" -rss_limit_mb="$rss_limit" -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-found/$h-" "$build/fuzz-work/$h" "$root/${corpus[$h]}" \
    >"$build/fuzz-logs/$h.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for h in "${harnesses[@]}"; do
  printf '%-26s %s\n' "$h" "$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)|ERROR|SUMMARY' "$build/fuzz-logs/$h.log" | tr '\n' ' ')"
done
exit $status
