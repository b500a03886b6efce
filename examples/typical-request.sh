#!/usr/bin/env bash
# The typical request: the rows of a comma-separated export sorted by their
# third column (the customer), and the dates of the second column turned into
# the script's own dates. Every step is one call of the host, piped into the
# next; Python only lays out the result for reading. The dates are read on
# the user's clock (TZ) and shown as the script receives them, in UTC.
#
#   examples/typical-request.sh [FILE.csv]
#
# QUORLANE names the host (default: quorlane on PATH), DATE_PATTERN the
# pattern of column 1 (default yyyy-MM-dd HH:mm), SHOW_ROWS how many rows to
# print (default 12).
set -euo pipefail
Q=${QUORLANE:-quorlane}
here=$(cd "$(dirname "$0")" && pwd)
csv=${1:-$here/orders-export.csv}
pattern=$(python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "${DATE_PATTERN:-yyyy-MM-dd HH:mm}")
shown=${SHOW_ROWS:-12}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One host call; on failure, says which step failed and with what.
step() {
  local name=$1 out
  shift
  if ! out=$("$Q" "$@"); then
    printf 'typical-request: %s failed: %s\n' "$name" "${out:-see above}" >&2
    return 1
  fi
  printf '%s\n' "$out"
}

# The item at one position of a JSON list: what a script writes as "item 2 of".
item() {
  python3 -c '
import json, sys
items = json.load(sys.stdin)
if len(items) <= int(sys.argv[1]):
    sys.exit("typical-request: the table has no column " + sys.argv[1])
print(json.dumps(items[int(sys.argv[1])], ensure_ascii=False))' "$1"
}

# 1. Text to rows; 2. pad short rows; 3. sort by column 2 with "compare:".
step "reading the CSV" arrayFromCSV:commaIs: "@$csv" '","' |
  step "padding the rows" subarraysIn:paddedWith:error: - '""' |
  step "sorting the rows" subarraysIn:sortedByIndexes:ascending:sortTypes:error: - '[2]' '[true]' '[]' \
    >"$work/sorted.json"

# 4. Rows to columns, the date column's strings to dates; 5. dates to the
# script's own ('ldt ' descriptors).
step "turning rows into columns" colsToRowsIn:error: - <"$work/sorted.json" |
  item 1 |
  step "reading the dates" datesFromStrings:format: - "$pattern" |
  step "fording the dates in" fordIn: - \
    >"$work/dates.json"

python3 - "$work/sorted.json" "$work/dates.json" "$shown" "$csv" <<'PY'
import datetime, json, sys

EPOCH_1904 = datetime.datetime(1904, 1, 1, tzinfo=datetime.timezone.utc)

rows = json.load(open(sys.argv[1], encoding="utf-8"))
dates = json.load(open(sys.argv[2], encoding="utf-8"))
shown = int(sys.argv[3])
if len(dates) != len(rows):
    sys.exit(f"typical-request: {len(rows)} rows but {len(dates)} dates")

def as_script_date(d):
    # An 'ldt ' descriptor: 8 bytes, least significant first, seconds since
    # 1904-01-01 00:00:00 UTC.
    if not isinstance(d, dict) or d.get("$descriptor") != "ldt ":
        return "(not a date)"
    seconds = int.from_bytes(bytes.fromhex(d["data"]), "little", signed=True)
    when = EPOCH_1904 + datetime.timedelta(seconds=seconds)
    return when.strftime("%a %d %b %Y, %H:%M")

def cell(text, width):
    text = " ⏎ ".join(str(text).splitlines())
    return text if len(text) <= width else text[: width - 1] + "…"

heads = ["Order", "Date (text)", "Customer", "City", "Amount", "Note", "Date (the script's own, UTC)"]
limits = [10, 16, 24, 12, 9, 24, 26]
table = [[cell(v, w) for v, w in zip((row + [""] * 6)[:6] + [as_script_date(d)], limits)]
         for row, d in zip(rows[:shown], dates[:shown])]
widths = [max(len(h), *(len(r[i]) for r in table)) if table else len(h) for i, h in enumerate(heads)]
right = {4}  # amounts line up on the decimal point

def line(values):
    return "  ".join(v.rjust(w) if i in right else v.ljust(w) for i, (v, w) in enumerate(zip(values, widths))).rstrip()

print(f"{sys.argv[4].rsplit('/', 1)[-1]}, sorted by customer (column 2), first {min(shown, len(rows))} rows:")
print()
print(line(heads))
print(line(["-" * w for w in widths]))
for r in table:
    print(line(r))
read = sum(1 for d in dates if isinstance(d, dict))
print()
print(f"{len(rows)} rows; {read} dates read, {len(rows) - read} not a date.")
PY
