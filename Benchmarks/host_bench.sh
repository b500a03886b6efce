#!/usr/bin/env bash
# The host's start-up beside jq's, and trivial calls through one --batch host
# beside the same calls as separate processes, in the same run.
#
#   Benchmarks/host_bench.sh [HOST]     HOST defaults to build/bin/quorlane
set -euo pipefail

host=${1:-build/bin/quorlane}
[ -x "$host" ] || { echo "host_bench: no host at $host (build it first)" >&2; exit 1; }
for tool in hyperfine jq python3; do
  command -v "$tool" >/dev/null || { echo "host_bench: $tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The median of a hyperfine command's runs, in seconds.
median() { jq -r ".results[$2].median" "$1"; }

echo "start-up: one trivial call, median of 200 runs each (hyperfine -N)"
hyperfine -N --style none --warmup 20 --runs 200 --export-json "$work/startup.json" \
  "$host description" "jq -n 1" >/dev/null 2>&1
python3 - "$(median "$work/startup.json" 0)" "$(median "$work/startup.json" 1)" <<'PY'
import sys
ours, jq = float(sys.argv[1]), float(sys.argv[2])
print(f"  quorlane description   {ours * 1e3:8.2f} ms")
print(f"  jq -n 1                {jq * 1e3:8.2f} ms")
print(f"  jq / quorlane          {jq / ours:8.2f}x   (target: at least 4x)")
PY

# The same trivial request either way: a one-item list forded in.
calls=100000
python3 -c "import sys; sys.stdout.write('[\"fordIn:\", [1]]\n' * $calls)" >"$work/requests"
echo "batch: $calls calls through one --batch host beside separate processes"
hyperfine -N --style none --warmup 20 --runs 200 --export-json "$work/process.json" \
  "$host fordIn: [1]" >/dev/null 2>&1
# hyperfine -N cannot redirect standard input: the batch host runs under a
# shell, whose own start is a small share of a run of this many calls.
hyperfine --style none --warmup 1 --runs 5 --export-json "$work/batch.json" \
  "$host --batch <$work/requests >/dev/null" >/dev/null 2>&1
answers=$("$host" --batch <"$work/requests" | grep -c '^\[1\]$')
[ "$answers" -eq "$calls" ] || { echo "host_bench: the batch gave $answers right answers of $calls" >&2; exit 1; }
python3 - "$(median "$work/process.json" 0)" "$(median "$work/batch.json" 0)" "$calls" <<'PY'
import sys
process, batch, calls = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
separate = 1 / process
batched = calls / batch
print(f"  separate processes     {separate:12.0f} calls/s")
print(f"  one --batch host       {batched:12.0f} calls/s")
print(f"  batch / separate       {batched / separate:12.1f}x   (target: at least 50x)")
PY
