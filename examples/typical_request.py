#!/usr/bin/env python3
"""The typical request, in process: the rows of a comma-separated export
sorted by their third column (the customer), and the dates of the second
column turned into the script's own dates. It prints what
typical-request.sh prints, from five calls of the library instead of five
runs of the host. The dates are read on the user's clock (TZ) and shown as
the script receives them, in UTC.

    examples/typical_request.py [FILE.csv]

DATE_PATTERN names the pattern of column 1 (default yyyy-MM-dd HH:mm),
SHOW_ROWS how many rows to print (default 12).
"""

import datetime
import os
import pathlib
import sys

import quorlane
from quorlane import TVQFord

EPOCH_1904 = datetime.datetime(1904, 1, 1, tzinfo=datetime.timezone.utc)


def read_text(path):
    """The file's text, as the host reads @PATH: UTF-8, or UTF-16 with a
    byte-order mark; a leading mark is not part of the text."""
    data = pathlib.Path(path).read_bytes()
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        return data.decode("utf-16")
    return data.decode("utf-8-sig")


def step(name, operation, *arguments):
    """One call; on failure, says which step failed and with what."""
    try:
        return operation(*arguments)
    except quorlane.Error as error:
        sys.exit(f"typical-request: {name} failed: {error.message}")


def as_script_date(value):
    # An 'ldt ' descriptor: 8 bytes, least significant first, seconds since
    # 1904-01-01 00:00:00 UTC.
    if not isinstance(value, quorlane.Descriptor) or value.type != "ldt ":
        return "(not a date)"
    seconds = int.from_bytes(value.data, "little", signed=True)
    when = EPOCH_1904 + datetime.timedelta(seconds=seconds)
    return when.strftime("%a %d %b %Y, %H:%M")


def cell(text, width):
    text = " ⏎ ".join(str(text).splitlines())
    return text if len(text) <= width else text[: width - 1] + "…"


def main():
    csv = sys.argv[1] if len(sys.argv) > 1 else str(pathlib.Path(__file__).resolve().with_name("orders-export.csv"))
    pattern = os.environ.get("DATE_PATTERN", "yyyy-MM-dd HH:mm")
    shown = int(os.environ.get("SHOW_ROWS", "12"))

    # 1. Text to rows; 2. pad short rows; 3. sort by column 2 with "compare:".
    rows = step("reading the CSV", TVQFord.arrayFromCSV_commaIs_, read_text(csv), ",")
    padded = step("padding the rows", TVQFord.subarraysIn_paddedWith_error_, rows, "")
    ordered = step(
        "sorting the rows", TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_, padded, [2], [True], []
    )
    # 4. Rows to columns, the date column's strings to dates; 5. dates to the
    # script's own ('ldt ' descriptors).
    columns = step("turning rows into columns", TVQFord.colsToRowsIn_error_, ordered)
    if len(columns) <= 1:
        sys.exit("typical-request: the table has no column 1")
    dates = step("reading the dates", TVQFord.datesFromStrings_format_, columns[1], pattern)
    dates = step("fording the dates in", TVQFord.fordIn_, dates)
    if len(dates) != len(ordered):
        sys.exit(f"typical-request: {len(ordered)} rows but {len(dates)} dates")

    heads = ["Order", "Date (text)", "Customer", "City", "Amount", "Note", "Date (the script's own, UTC)"]
    limits = [10, 16, 24, 12, 9, 24, 26]
    table = [
        [cell(v, w) for v, w in zip((row + [""] * 6)[:6] + [as_script_date(d)], limits)]
        for row, d in zip(ordered[:shown], dates[:shown])
    ]
    widths = [max(len(h), *(len(r[i]) for r in table)) if table else len(h) for i, h in enumerate(heads)]
    right = {4}  # amounts line up on the decimal point

    def line(values):
        return "  ".join(
            v.rjust(w) if i in right else v.ljust(w) for i, (v, w) in enumerate(zip(values, widths))
        ).rstrip()

    print(f"{csv.rsplit('/', 1)[-1]}, sorted by customer (column 2), first {min(shown, len(ordered))} rows:")
    print()
    print(line(heads))
    print(line(["-" * w for w in widths]))
    for r in table:
        print(line(r))
    read = sum(1 for d in dates if isinstance(d, quorlane.Descriptor))
    print()
    print(f"{len(ordered)} rows; {read} dates read, {len(ordered) - read} not a date.")


if __name__ == "__main__":
    main()
