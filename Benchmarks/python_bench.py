#!/usr/bin/env python3
"""The Python module beside plain Python, on the same input in the same run.

    Benchmarks/python_bench.py [--quick]

Each measure prints both times, their ratio (plain Python's time over the
module's) and the target it is held to:

- reading a 100 MB CSV file into lists of str: arrayFromCSV:commaIs: on
  the file's text against list(csv.reader(...)), both from the file;
- sorting a million rows by two columns, conversions both ways included:
  subarraysIn:sortedByIndexes:ascending:sortTypes:error: against
  sorted(rows, key=...);
- one trivial call (TVQ_itemIsAnEmpty:), against a bound of 1 µs;
- sumMaxMinOf:error: over ten million floats against sum(), max() and min().

Times are the best of a few runs, each after a collection, with the result
freed outside the timing. --quick divides every size by ten. The module is
imported from QUORLANE_PYTHON_PATH when that names a folder.
"""

import argparse
import csv
import gc
import io
import math
import os
import pathlib
import platform
import random
import sys
import tempfile
import time
import timeit

if os.environ.get("QUORLANE_PYTHON_PATH"):
    sys.path.insert(0, os.environ["QUORLANE_PYTHON_PATH"])
import quorlane  # noqa: E402
from quorlane import TVQFord  # noqa: E402

CUSTOMERS = ["Fischer, Quentin", "Brennan, Hana", 'Café "Zur Post"', "Alvarez, Gustav", "Lindqvist, Hana",
             "Acme Tools, Ltd.", "Nakamura, Aiko", "Østergaard, Mads", "Dubois, Léa", "Kowalski, Piotr"]
CITIES = ["Hamburg", "Malmö", "Berlin", "Zürich", "Porto", "Leeds", "Tallinn", "København", "Lyon", "Kraków"]
# No note is empty: the library's reader drops an empty field at the end of a
# row, which csv.reader keeps, and the two must read the same rows here.
NOTES = ["Gift wrap", "Leave at the door", "None", "Call first, then deliver", "Second attempt",
         "Fragile: glass, handle with care", 'Ask for "Mrs. Rossi" at the desk', "Two parcels\nkeep together"]


def order_rows(count, seed=7):
    """Rows like those of examples/orders-export.csv: an id, a date, a
    customer, a city, an amount and a note, some quoted, some with a line
    break."""
    generator = random.Random(seed)
    for i in range(count):
        yield [
            f"Q-{10000 + i}",
            f"20{generator.randint(20, 24)}-{generator.randint(1, 12):02d}-{generator.randint(1, 28):02d} "
            f"{generator.randint(0, 23):02d}:{generator.randrange(0, 60, 5):02d}",
            generator.choice(CUSTOMERS),
            generator.choice(CITIES),
            f"{generator.uniform(5, 3000):.2f}",
            generator.choice(NOTES),
        ]


def write_csv(path, megabytes):
    with open(path, "w", encoding="utf-8", newline="") as file:
        writer = csv.writer(file, lineterminator="\n")
        rows = order_rows(10**9)
        while file.tell() < megabytes * 1_000_000:
            writer.writerows(next(rows) for _ in range(10_000))


def best(function, runs):
    """The shortest of `runs` timings of function(), and its last result."""
    shortest = math.inf
    result = None
    for _ in range(runs):
        result = None  # the previous result is freed before the clock starts
        gc.collect()
        started = time.perf_counter()
        result = function()
        shortest = min(shortest, time.perf_counter() - started)
    return shortest, result


SUMMARY = []


def report(name, ours, theirs, peer, target):
    ratio = theirs / ours
    verdict = "met" if ratio >= target else f"MISSED by {target / ratio:.1f}x"
    print(f"{name:<44} quorlane {ours:8.3f} s   {peer} {theirs:8.3f} s   {ratio:6.2f}x   target {target}x: {verdict}")
    SUMMARY.append((name, f"{ours:.3f} s", f"{peer} {theirs:.3f} s", f"{ratio:.2f}x", f"{target}x: {verdict}"))


def print_summary():
    """The four figures again, as one table."""
    heads = ("Measure", "quorlane", "Python", "Ratio", "Target")
    widths = [max(len(row[i]) for row in [heads, *SUMMARY]) for i in range(len(heads))]
    print()
    for row in [heads, tuple("-" * w for w in widths), *SUMMARY]:
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="every size divided by ten")
    options = parser.parse_args()
    scale = 10 if options.quick else 1

    print(f"Python {platform.python_version()}, {len(os.sched_getaffinity(0))} processors, module {quorlane.__file__}")
    print()

    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "orders.csv"
        megabytes = 100 // scale
        write_csv(path, megabytes)

        def plain_csv():
            with open(path, encoding="utf-8", newline="") as file:
                return list(csv.reader(file))

        def quorlane_csv():
            with open(path, encoding="utf-8", newline="") as file:
                return TVQFord.arrayFromCSV_commaIs_(file.read(), ",")

        theirs, expected = best(plain_csv, 2)
        ours, rows = best(quorlane_csv, 3)
        assert rows == expected, "the two readers disagree"
        del expected
        report(f"reading a {megabytes} MB CSV ({len(rows):,} rows)", ours, theirs, "csv.reader", 5)

    count = 1_000_000 // scale
    while len(rows) < count:
        rows += rows[: count - len(rows)]
    rows = [list(row) for row in rows[:count]]
    theirs, expected = best(lambda: sorted(rows, key=lambda row: (row[2], row[1])), 3)
    ours, ordered = best(lambda: TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_(
        rows, [2, 1], [True, True], []), 3)
    assert ordered == expected, "the two sorts disagree"
    report(f"sorting {count:,} rows by two columns", ours, theirs, "sorted()", 5)
    del rows, expected, ordered

    calls = 1_000_000 // scale
    is_empty = TVQFord.TVQ_itemIsAnEmpty_
    per_call = min(timeit.repeat(lambda: is_empty(""), number=calls, repeat=5)) / calls
    through_class = min(timeit.repeat(lambda: TVQFord.TVQ_itemIsAnEmpty_(""), number=calls, repeat=5)) / calls
    description = min(timeit.repeat(TVQFord.description, number=calls // 10, repeat=3)) / (calls // 10)
    verdict = "met" if through_class <= 1e-6 else "MISSED"
    label = 'a trivial call, TVQ_itemIsAnEmpty_("")'
    print(f"{label:<44} {per_call * 1e6:.3f} µs bound, "
          f"{through_class * 1e6:.3f} µs through TVQFord   target 1 µs: {verdict}")
    SUMMARY.append(("a trivial call, through TVQFord", f"{through_class * 1e6:.3f} µs", "-", "-", f"≤ 1 µs: {verdict}"))
    label = "  description(), which reads the bundle"
    print(f"{label:<44} {description * 1e6:.3f} µs")

    generator = random.Random(11)
    floats = [generator.uniform(-1e6, 1e6) for _ in range(10_000_000 // scale)]
    theirs, expected = best(lambda: (sum(floats), max(floats), min(floats)), 3)
    ours, summary = best(lambda: TVQFord.sumMaxMinOf_error_(floats), 3)
    assert math.isclose(summary[0], expected[0], rel_tol=1e-9) and summary[1:] == list(expected[1:]), (summary, expected)
    report(f"sumMaxMinOf over {len(floats):,} floats", ours, theirs, "sum/max/min", 10)
    print_summary()


if __name__ == "__main__":
    main()
