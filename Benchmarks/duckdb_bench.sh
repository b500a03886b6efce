#!/usr/bin/env bash
# The host beside DuckDB and Miller on two table jobs over one 200 MB CSV:
#
#   CSV -> JSON file            quorlane arrayFromCSV:commaIs: @FILE '","' > out.json
#   CSV -> sorted -> JSON file  the same, piped into
#                               quorlane subarraysIn:sortedByIndexes:ascending:sortTypes:error: - '[3,0]' '[true]' '[]'
#
# DuckDB (read_csv, then COPY ... TO ... (FORMAT JSON), ordered by the same
# two columns for the second job) runs with every core and with one thread;
# Miller (`mlr -S --icsv --headerless-csv-input --ojsonl`, then `sort -f 4
# -f 1`) with its defaults. The host runs as it is and with
# QUORLANE_THREADS=1 beside DuckDB with one thread. Each time is the median
# of BENCH_RUNS runs (3), wall clock; peak memory is the largest resident
# size of a run (/usr/bin/time; for the host's pipe, of its larger stage).
# Every output is read back and must hold the same rows, in the same order,
# as DuckDB's.
#
# DuckDB comes from the npm registry (@duckdb/node-api, whose platform
# package ships the library) and is installed, with the CSV, in
# QUORLANE_BENCH_CACHE (default ~/.cache/quorlane-bench), outside the
# source tree. QUORLANE names the host (default build/bin/quorlane);
# BENCH_CSV_MB sets the size of the CSV (200).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host=${QUORLANE:-$here/../build/bin/quorlane}
cache=${QUORLANE_BENCH_CACHE:-$HOME/.cache/quorlane-bench}
runs=${BENCH_RUNS:-3}
megabytes=${BENCH_CSV_MB:-200}
duckdb_version=1.5.6-r.1
cores=$(nproc)

say() { printf '%s\n' "$*" >&2; }

[ -x "$host" ] || { say "duckdb_bench: no host at $host (set QUORLANE)"; exit 2; }
for tool in mlr /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { say "duckdb_bench: $tool is missing (./dev installs it)"; exit 2; }
done
for tool in node npm; do
  command -v "$tool" >/dev/null || { say "duckdb_bench: $tool is missing: DuckDB's package needs Node.js with npm"; exit 2; }
done

# DuckDB, pinned, in a folder of its own; node finds the package from the
# job script's folder, so the script is copied there.
duck=$cache/duckdb
installed=$(node -p "require('$duck/node_modules/@duckdb/node-api/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$duckdb_version" ]; then
  say "installing @duckdb/node-api@$duckdb_version into $duck"
  mkdir -p "$duck"
  [ -f "$duck/package.json" ] || printf '{"private": true}\n' >"$duck/package.json"
  npm install --prefix "$duck" --no-audit --no-fund --loglevel=error "@duckdb/node-api@$duckdb_version" >/dev/null
fi
cp "$here/duckdb/duckdb_job.mjs" "$duck/"

# The CSV: generated once, the same bytes every time (the name carries the
# generator's digest, so a change to it makes a new file).
stamp=$(md5sum "$here/duckdb/make_csv.py" | cut -c1-8)
csv=$cache/orders-${megabytes}MB-$stamp.csv
if [ ! -f "$csv" ]; then
  say "writing $csv"
  python3 "$here/duckdb/make_csv.py" "$csv.part" "$megabytes"
  mv "$csv.part" "$csv"
fi
cat "$csv" >/dev/null # warm the page cache for every side alike
load=$(cut -d' ' -f1-3 /proc/loadavg)

work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/out.json

# measure COMMAND...: runs it $runs times, its standard output to $out (or
# to STDOUT_TO); sets SECONDS_MEDIAN (seconds, three decimals) and PEAK_MB
# (the largest resident size of a run).
measure() {
  local times=() peak=0 i start end rss
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >"${STDOUT_TO:-$out}"
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    rss=$(tail -n 1 "$work/rss")
    ((rss > peak)) && peak=$rss
  done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  local median
  median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
  SECONDS_MEDIAN=$(printf '%d.%03d' $((median / 1000)) $((median % 1000)))
  PEAK_MB=$((peak / 1024))
}

# rows FORMAT: the row count and digest of $out, which is then removed.
rows() {
  python3 "$here/duckdb/row_digest.py" "$1" "$out"
  rm -f "$out"
}

# Run through bash -c below, so that each side's time and memory count the
# whole pipe.
# shellcheck disable=SC2317
host_read() { "$host" arrayFromCSV:commaIs: "@$csv" '","'; }
# shellcheck disable=SC2317
host_sort() {
  "$host" arrayFromCSV:commaIs: "@$csv" '","' |
    "$host" subarraysIn:sortedByIndexes:ascending:sortTypes:error: - '[3,0]' '[true]' '[]'
}
export -f host_read host_sort
export host csv

declare -A TIME PEAK DIGEST
# run KEY FORMAT COMMAND...
run() {
  local key=$1 format=$2
  shift 2
  say "  $key"
  measure "$@"
  TIME[$key]=$SECONDS_MEDIAN
  PEAK[$key]=$PEAK_MB
  DIGEST[$key]=$(rows "$format")
}

say "duckdb_bench: $(($(stat -c %s "$csv") / 1000000)) MB CSV, $runs runs each, $cores cores"
for job in read sort; do
  say "job $job"
  run "host $job" host bash -o pipefail -c "host_$job"
  run "host1 $job" host env QUORLANE_THREADS=1 bash -o pipefail -c "host_$job"
  # DuckDB writes the output file itself.
  STDOUT_TO=/dev/null run "duckdb $job" lines node "$duck/duckdb_job.mjs" "$job" "$cores" "$csv" "$out"
  STDOUT_TO=/dev/null run "duckdb1 $job" lines node "$duck/duckdb_job.mjs" "$job" 1 "$csv" "$out"
  if [ "$job" = read ]; then
    run "miller $job" lines mlr -S --icsv --headerless-csv-input --ojsonl cat "$csv"
  else
    run "miller $job" lines mlr -S --icsv --headerless-csv-input --ojsonl sort -f 4 -f 1 "$csv"
  fi
done

failed=0
for job in read sort; do
  for side in host host1 miller duckdb1; do
    if [ "${DIGEST[$side $job]}" != "${DIGEST[duckdb $job]}" ]; then
      say "duckdb_bench: $side's $job output differs from DuckDB's: ${DIGEST[$side $job]} against ${DIGEST[duckdb $job]}"
      failed=1
    fi
  done
done

ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}x")' "$1" "$2"; }
line() { printf '%-44s %8s s %-26s %8s s %7s %7s\n' "$@"; }

echo
echo "DuckDB table: $(($(stat -c %s "$csv") / 1000000)) MB CSV of ${DIGEST[duckdb read]%% *} rows, 8 columns; median of $runs runs; $cores cores"
echo "host: QUORLANE_THREADS unset, then 1; DuckDB $(node -p "require('$duck/node_modules/@duckdb/node-api/package.json').version"): threads $cores, then 1; Miller $(mlr --version | cut -d' ' -f2)"
echo "load average before the runs: $load on $cores cores (other work on the machine moves the figures)"
echo "ratio: the peer's time over the host's (above 1: the host is faster)"
printf '%-44s %10s %-26s %10s %7s %7s\n' "job" "host" "peer" "peer" "ratio" "target"
for job in read sort; do
  case $job in
    read) name="CSV -> JSON file" target=1.5x ;;
    sort) name="CSV -> sorted by 2 columns -> JSON (2 calls)" target=1.0x ;;
  esac
  h=${TIME[host $job]} h1=${TIME[host1 $job]}
  line "$name" "$h" "DuckDB, $cores threads" "${TIME[duckdb $job]}" "$(ratio "${TIME[duckdb $job]}" "$h")" "$target"
  line "" "$h" "DuckDB, 1 thread" "${TIME[duckdb1 $job]}" "$(ratio "${TIME[duckdb1 $job]}" "$h")" ""
  line "" "$h" "Miller" "${TIME[miller $job]}" "$(ratio "${TIME[miller $job]}" "$h")" ""
  line "  host with QUORLANE_THREADS=1" "$h1" "DuckDB, 1 thread" "${TIME[duckdb1 $job]}" \
    "$(ratio "${TIME[duckdb1 $job]}" "$h1")" "1.0x"
done
echo
echo "peak memory, MB       host  host, 1 thread  DuckDB, $cores threads  DuckDB, 1 thread  Miller"
for job in read sort; do
  printf '%-20s %6s %15s %19s %17s %7s\n' "$job" "${PEAK[host $job]}" "${PEAK[host1 $job]}" \
    "${PEAK[duckdb $job]}" "${PEAK[duckdb1 $job]}" "${PEAK[miller $job]}"
done
echo "(DuckDB's figures include node; the host's sort is its larger stage)"
if [ "$failed" = 0 ]; then
  echo "outputs: every side holds the same rows in the same order as DuckDB's (read ${DIGEST[duckdb read]#* }, sort ${DIGEST[duckdb sort]#* })"
fi
exit "$failed"
