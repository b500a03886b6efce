#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build at once, spread over every
# core (nice -n 10), for SECONDS each; then merges each target's corpus into
# BUILD/merged/<thing> and prints a table per target: executions, coverage
# (cov), features (ft), merged corpus size, what went wrong (crashes,
# timeouts, out-of-memory) and the inputs that ran slowly (over 10 s, not a
# failure). Exits 1 when any target found something; the inputs are then in
# BUILD/campaign/artifacts/<thing>/.
#
#   Fuzz/run_campaign.sh BUILD SECONDS
#
# Targets keep going after a finding (-fork with -ignore_crashes), so one
# crash does not end a long campaign. Each target's dictionaries are the
# formats it reads (Fuzz/dict/). With QUORLANE_FUZZ_COUNTS=1 the registry
# target's calls per selector over its merged corpus are printed too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2

campaign=$build/campaign
merged=$build/merged
rm -rf "$campaign"
mkdir -p "$campaign/corpus" "$campaign/artifacts" "$campaign/dict" "$merged"

# The dictionaries of each target, by the formats it reads.
dictionaries() {
  case "$1" in
    dates_from_text) echo date_patterns ;;
    delimited_text | parallel_delimited_text) echo csv ;;
    file_references) echo hfs_paths ;;
    image_metadata) echo images ;;
    json_decode | json_writer_parallel) echo json ;;
    string_modifications) echo regex transforms modifications ;;
    modification_paths) echo modifications ;;
    registry) echo regex transforms date_patterns hfs_paths csv json modifications ;;
    *) ;;
  esac
}

# Inputs longer than this tell a target nothing new and slow it down.
longest_input() {
  case "$1" in
    image_metadata | json_decode | json_writer_parallel | delimited_text | parallel_delimited_text) echo 65536 ;;
    *) echo 16384 ;;
  esac
}

targets=("$build"/fuzz/fuzz_*)
count=${#targets[@]}
cores=$(nproc)
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:quarantine_size_mb=64:malloc_context_size=20
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/Fuzz/lsan-fast-unwind.supp

echo "fuzzing ${count} targets for ${seconds}s each on ${cores} cores" >&2
pids=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  name=$(basename "$t")
  name=${name#fuzz_}
  # Every core in use: the cores left over go to the first targets.
  jobs=$((cores / count + (i < cores % count ? 1 : 0)))
  [ "$jobs" -lt 1 ] && jobs=1
  mkdir -p "$campaign/corpus/$name" "$campaign/artifacts/$name"
  seeds=$root/Fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=$campaign/corpus/$name
  dict=()
  formats=$(dictionaries "$name")
  if [ -n "$formats" ]; then
    for f in $formats; do cat "$root/Fuzz/dict/$f.dict"; done >"$campaign/dict/$name.dict"
    dict=(-dict="$campaign/dict/$name.dict")
  fi
  nice -n 10 "$t" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=1536 -max_len="$(longest_input "$name")" "${dict[@]}" \
    -artifact_prefix="$campaign/artifacts/$name/" "$campaign/corpus/$name" "$seeds" \
    >"$campaign/$name.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

echo "merging corpora into $merged" >&2
for t in "${targets[@]}"; do
  name=$(basename "$t")
  name=${name#fuzz_}
  mkdir -p "$merged/$name"
  seeds=$root/Fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=$campaign/corpus/$name
  nice -n 10 "$t" -merge=1 -timeout=25 -rss_limit_mb=1536 -max_len="$(longest_input "$name")" \
    -artifact_prefix="$campaign/artifacts/$name/" "$merged/$name" "$campaign/corpus/$name" "$seeds" \
    >"$campaign/$name.merge.log" 2>&1 || echo "merge of $name failed: $campaign/$name.merge.log" >&2
done

found=0
printf '%-26s %14s %7s %8s %8s %8s %9s %5s %5s\n' target executions cov ft corpus crashes timeouts ooms slow
for t in "${targets[@]}"; do
  name=$(basename "$t")
  name=${name#fuzz_}
  log=$campaign/$name.log
  # The last status line of the fork driver:
  #   #123: cov: 1 ft: 2 corp: 3 exec/s 4 oom/timeout/crash: 0/0/0 time: ...
  line=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
  cov=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$line")
  ft=$(sed -E 's/.* ft: ([0-9]+) .*/\1/' <<<"$line")
  problems=$(sed -E 's|.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*|\1 \2 \3|' <<<"$line")
  read -r ooms timeouts crashes <<<"${problems:-0 0 0}"
  corpus=$(find "$merged/$name" -type f | wc -l)
  artifacts=$(find "$campaign/artifacts/$name" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$campaign/artifacts/$name" -type f -name 'slow-unit-*' | wc -l)
  if [ "${crashes:-0}" != 0 ] || [ "${timeouts:-0}" != 0 ] || [ "${ooms:-0}" != 0 ] || [ "$artifacts" != 0 ]; then
    found=1
  fi
  printf '%-26s %14s %7s %8s %8s %8s %9s %5s %5s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" \
    "${crashes:-?}" "${timeouts:-?}" "${ooms:-?}" "$slow"
done

if [ "${QUORLANE_FUZZ_COUNTS:-0}" = 1 ] && [ -x "$build/fuzz/fuzz_registry" ]; then
  echo "calls per selector over the registry target's merged corpus:" >&2
  QUORLANE_FUZZ_COUNTS=1 "$build/fuzz/fuzz_registry" -runs=0 -timeout=25 "$merged/registry" 2>&1 | grep '^calls' || true
fi
if [ "$found" = 1 ]; then
  echo "findings in $campaign/artifacts/ (logs: $campaign/*.log)" >&2
  exit 1
fi
