"""Large lists, which the conversions read on several threads, and the
direct path of sumMaxMinOf_error_ over a list of floats: each must give what
the plain one-item-at-a-time path gives."""

import math
import os
import pathlib
import struct
import subprocess
import sys

import pytest

import quorlane
from quorlane import TVQFord

# Longer than the lists that are read on one thread, and not a whole number
# of chunks.
LONG = 100_003


def round_trip(value):
    """The value through the library and back, every list rebuilt."""
    return TVQFord.fordIn_options_(value, 7)


def bits(number):
    """A float's bits: tells -0.0 from 0.0, and one NaN from another."""
    return struct.pack("<d", number)


class Real(float):
    pass


class Text(str):
    pass


# Each kind of str Python keeps: one byte a character (ASCII and Latin-1),
# two, four, and the surrogates, alone and as two code points of a pair.
TEXTS = [
    "",
    "Q-10042",
    "a text longer than the fourteen bytes that fit in a handle",
    "Malmö",
    "København, Østergaard " * 3,
    "Café “Zur Post” ∑",
    "emoji 😀 and 𝄞",
    "lone \ud800 high",
    "end\udfff",
    "\udc00😀\ud83d",
]


@pytest.mark.parametrize("text", TEXTS, ids=[ascii(t)[:24] for t in TEXTS])
def test_every_kind_of_str_survives_a_long_list(text):
    items = [text, text + "x", str(len(text))] * (LONG // 3)
    back = round_trip(items)
    assert back == items


def test_a_surrogate_pair_in_a_long_list_reads_as_its_character():
    items = ["\ud83d\ude00"] * LONG
    assert round_trip(items) == ["😀"] * LONG


def test_rows_of_a_long_table_keep_their_order_and_come_back_as_themselves():
    rows = [[f"Q-{i}", i, i / 4, i % 3 == 0, None, "Zürich" if i % 2 else "Malmö"] for i in range(LONG)]
    ordered = TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_(rows, [1], [False], [])
    assert ordered == rows[::-1]
    assert all(a is b for a, b in zip(ordered, reversed(rows)))
    # Tuples and rows of other kinds read in the same pass come back as new lists.
    mixed = [tuple(row) if i % 5 == 0 else row for i, row in enumerate(rows)]
    ordered = TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_(mixed, [1], [False], [])
    assert ordered == rows[::-1]
    assert all((a is b) == (type(b) is list) for a, b in zip(ordered, reversed(mixed)))


@pytest.mark.parametrize("place", [0, 4095, 4096, 50_000, LONG - 1])
@pytest.mark.parametrize(
    "odd",
    [
        {"k": [1, 2]},
        [["nested"]],
        Real(2.5),
        Text("a str subclass"),
        2**63,
        quorlane.NULL,
        b"bytes",
        pathlib.PurePosixPath("/tmp/x"),
    ],
    ids=["dict", "nested row", "float subclass", "str subclass", "unsigned int", "NULL", "bytes", "path"],
)
def test_an_item_of_another_kind_anywhere_in_a_long_list(place, odd):
    items = [float(i) if i % 2 else f"s{i}" for i in range(LONG)]
    items[place] = odd
    expected = [round_trip([item])[0] if i == place else item for i, item in enumerate(items)]
    assert round_trip(items) == expected


def test_an_int_past_64_bits_far_into_a_long_list_names_its_place():
    items = list(range(LONG))
    items[70_000] = 2**64
    with pytest.raises(OverflowError, match=r"^argument 1\[70000\]: 18446744073709551616 does not fit in 64 bits"):
        round_trip(items)


def test_a_list_grown_and_emptied_by_python_code_while_it_converts():
    # __fspath__ runs in the middle of the conversion: the rest of the list
    # is read as it then stands.
    class Growing:
        def __init__(self, items, action):
            self.items, self.action = items, action

        def __fspath__(self):
            self.action(self.items)
            return "/tmp/grown"

    grown = [f"r{i}" for i in range(LONG)]
    grown[10] = Growing(grown, lambda items: items.extend(["more"] * LONG))
    back = round_trip(grown)
    assert len(back) == 2 * LONG and back[10] == "file:///tmp/grown" and back[-1] == "more"

    emptied = [f"r{i}" for i in range(LONG)]
    emptied[10] = Growing(emptied, lambda items: items.clear())
    back = round_trip(emptied)
    assert back[:10] == [f"r{i}" for i in range(10)] and back[10] == "file:///tmp/grown" and len(back) == 11


def sum_max_min(items):
    """What sumMaxMinOf:error: promises: plain additions in list order; the
    first largest and smallest item; NaN never either; these starting values."""
    total, largest, smallest = 0.0, -1.7976931348623157e308, 1.7976931348623157e308
    for item in items:
        value = float(item)
        total += value
        if value > largest:
            largest = value
        if value < smallest:
            smallest = value
    return [total, largest, smallest]


FLOAT_LISTS = {
    "spread": [((i * 7919) % 10007 - 5003) / 7.0 for i in range(LONG)],
    "order matters for the sum": [1e16, 1.0, -1e16, 1.0] * (LONG // 4),
    "signed zeros": [0.0, -0.0] * (LONG // 2),
    "negative zero first": [-0.0, 0.0] * (LONG // 2),
    "NaN among them": [math.nan if i % 1000 == 0 else float(i) for i in range(LONG)],
    "only NaN": [math.nan] * LONG,
    "infinities": [-math.inf] * LONG + [math.inf],
    "only minus infinity": [-math.inf] * LONG,
}


@pytest.mark.parametrize("items", FLOAT_LISTS.values(), ids=FLOAT_LISTS.keys())
def test_sum_max_min_of_a_long_list_of_floats(items):
    got = TVQFord.sumMaxMinOf_error_(items)
    # A tuple takes the ordinary path, through a list of values.
    ordinary = TVQFord.sumMaxMinOf_error_(tuple(items))
    assert type(got) is list and all(type(x) is float for x in got)
    assert [bits(x) for x in got] == [bits(x) for x in ordinary] == [bits(x) for x in sum_max_min(items)]


@pytest.mark.parametrize("place", [0, 8191, 8192, 60_000, LONG - 1])
@pytest.mark.parametrize("odd", [7, True, Real(1e300), 2**64 - 1], ids=["int", "bool", "float subclass", "unsigned"])
def test_sum_max_min_of_floats_broken_by_another_number(place, odd):
    items = [float(i % 977) for i in range(LONG)]
    items[place] = odd
    assert [bits(x) for x in TVQFord.sumMaxMinOf_error_(items)] == [bits(x) for x in sum_max_min(items)]


@pytest.mark.parametrize("place", [0, 50_000, LONG - 1])
def test_sum_max_min_of_floats_broken_by_a_str_fails_as_the_ordinary_path_does(place):
    items = [1.5] * LONG
    items[place] = "1.5"
    with pytest.raises(quorlane.Error) as direct:
        TVQFord.sumMaxMinOf_error_(items)
    with pytest.raises(quorlane.Error) as ordinary:
        TVQFord.sumMaxMinOf_error_(items[place : place + 1])
    assert (direct.value.domain, direct.value.code, direct.value.message) == (
        ordinary.value.domain,
        ordinary.value.code,
        ordinary.value.message,
    )
    assert "number" in direct.value.message


CHILD_OF_FORK = """
import os, sys
sys.path[:0] = [p for p in os.environ.get("QUORLANE_PYTHON_PATH", "").split(os.pathsep) if p]
from quorlane import TVQFord
rows = [[str(i), i] for i in range(100_003)]
for _ in range(3):
    TVQFord.subarraysIn_paddedWith_error_(rows, "")
pid = os.fork()
for _ in range(3):
    assert TVQFord.subarraysIn_paddedWith_error_(rows, "") == rows
if pid:
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork() here")
def test_large_values_are_freed_in_a_child_of_fork_too():
    # Large values are freed on a thread of the module's own, which a child
    # of fork() does not inherit: neither the child's calls nor its exit,
    # which waits for that thread, may hang.
    folders = [os.path.dirname(quorlane.__file__)]
    environment = dict(os.environ, QUORLANE_PYTHON_PATH=os.pathsep.join(folders))
    done = subprocess.run([sys.executable, "-c", CHILD_OF_FORK], env=environment, timeout=120, capture_output=True)
    assert done.returncode == 0, done.stderr.decode()


ONE_THREAD = """
import math, os, struct, sys
sys.path[:0] = [p for p in os.environ.get("QUORLANE_PYTHON_PATH", "").split(os.pathsep) if p]
from quorlane import TVQFord
bits = lambda xs: [struct.pack("<d", x) for x in xs]
lists = [
    [((i * 7919) % 10007 - 5003) / 7.0 for i in range(100_003)],
    [1e16, 1.0, -1e16, 1.0] * 25_000,
    [-0.0, 0.0] * 50_000,
    [math.nan if i % 1000 == 0 else float(i) for i in range(100_003)],
    [-math.inf] * 100_003,
]
for items in lists:
    assert bits(TVQFord.sumMaxMinOf_error_(items)) == bits(TVQFord.sumMaxMinOf_error_(tuple(items)))
    assert bits(TVQFord.fordIn_options_(items, 7)) == bits(items)
"""


def test_with_one_thread_long_lists_read_on_the_calling_thread_alone():
    # QUORLANE_THREADS=1 leaves no helper thread: every path above runs on
    # the calling thread.
    folders = [os.path.dirname(quorlane.__file__)]
    environment = dict(os.environ, QUORLANE_PYTHON_PATH=os.pathsep.join(folders), QUORLANE_THREADS="1")
    done = subprocess.run([sys.executable, "-c", ONE_THREAD], env=environment, timeout=120, capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
