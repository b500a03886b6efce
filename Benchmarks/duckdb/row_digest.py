#!/usr/bin/env python3
"""Prints the row count and an MD5 of the rows of a benchmark output, in order.

    row_digest.py host|lines FILE

host: one JSON list of rows (lists of strings), as the host writes it;
lines: one JSON object a line, its values in column order, as DuckDB and
Miller write them. Each row goes into the digest as its canonical JSON, so
two outputs with the same digest hold the same rows in the same order.
The host's list is decoded one row at a time, so a 226 MB output needs
about as much memory as its text, not the several gigabytes of Python
objects that loading it whole would take.
"""

import hashlib
import json
import sys


def host_rows(text):
    decoder = json.JSONDecoder()
    at = 0
    length = len(text)

    def skip_blanks(i):
        while i < length and text[i] in " \t\r\n":
            i += 1
        return i

    at = skip_blanks(at)
    if at >= length or text[at] != "[":
        raise SystemExit("not a JSON list")
    at = skip_blanks(at + 1)
    if at < length and text[at] == "]":
        return
    while True:
        row, at = decoder.raw_decode(text, at)
        yield row
        at = skip_blanks(at)
        if at < length and text[at] == ",":
            at = skip_blanks(at + 1)
            continue
        if at < length and text[at] == "]":
            return
        raise SystemExit(f"expected , or ] at character {at}")


def line_rows(stream):
    for line in stream:
        if line.strip():
            yield list(json.loads(line).values())


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("host", "lines"):
        raise SystemExit("usage: row_digest.py host|lines FILE")
    digest = hashlib.md5()
    count = 0
    with open(sys.argv[2], encoding="utf-8") as f:
        rows = host_rows(f.read()) if sys.argv[1] == "host" else line_rows(f)
        for row in rows:
            if not isinstance(row, list) or not all(isinstance(item, str) for item in row):
                raise SystemExit(f"row {count} is not a list of strings: {row!r:.200}")
            digest.update(json.dumps(row, ensure_ascii=False, separators=(",", ":")).encode("utf-8"))
            digest.update(b"\n")
            count += 1
    print(count, digest.hexdigest())


if __name__ == "__main__":
    main()
