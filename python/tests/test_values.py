"""Every kind of value, from Python to the library and back."""

import collections
import copy
import datetime
import math
import os
import pathlib
import pickle
import time
import types

import pytest

import quorlane
from quorlane import NULL, Descriptor, IndexSet, TVQFord, URL

UTC = datetime.timezone.utc


def round_trip(value):
    """The value through the library and back: fordIn:options: with every
    conversion switched off rebuilds each list and record and hands every
    other value back unchanged."""
    return TVQFord.fordIn_options_(value, 7)


def same(a, b):
    """Equal, and of the same type all the way down (1 is not 1.0 nor True;
    nan is nan; -0.0 is not 0.0)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, datetime.datetime):
        return a == b and a.tzinfo is b.tzinfo
    return a == b


# (description, Python value given, Python value expected back)
KINDS = [
    ("list", [1, "a", [2.5]], [1, "a", [2.5]]),
    ("empty list", [], []),
    ("tuple reads as a list", (1, (2, 3)), [1, [2, 3]]),
    ("range reads as a list", range(3), [0, 1, 2]),
    ("deque reads as a list", collections.deque(["x"]), ["x"]),
    ("record", {"name": "Ann", "n": 2, "inner": {"k": []}}, {"name": "Ann", "n": 2, "inner": {"k": []}}),
    ("empty record", {}, {}),
    ("mapping reads as a record", types.MappingProxyType({"a": 1}), {"a": 1}),
    ("record keeps its keys' order", {"b": 1, "a": 2, "c": 3}, {"b": 1, "a": 2, "c": 3}),
    ("ASCII string", "plain", "plain"),
    ("empty string", "", ""),
    ("Latin-1 string", "Malmö, Zürich", "Malmö, Zürich"),
    ("BMP string", "Café “Zur Post” ∑", "Café “Zur Post” ∑"),
    ("astral string", "emoji 😀 and 𝄞", "emoji 😀 and 𝄞"),
    ("long Latin-1 string", "é" * 300, "é" * 300),
    ("long astral string", "😀x" * 300, "😀x" * 300),
    ("lone high surrogate", "a\ud800b", "a\ud800b"),
    ("lone low surrogate at the end", "end\udfff", "end\udfff"),
    ("lone surrogate beside an astral character", "\udc00😀\ud83d", "\udc00😀\ud83d"),
    ("long text with a lone surrogate", "x" * 100 + "\ud800", "x" * 100 + "\ud800"),
    ("zero", 0, 0),
    ("negative int", -42, -42),
    ("largest signed", 2**63 - 1, 2**63 - 1),
    ("smallest signed", -(2**63), -(2**63)),
    ("past signed: unsigned", 2**63, 2**63),
    ("largest unsigned", 2**64 - 1, 2**64 - 1),
    ("real", 1.5, 1.5),
    ("whole real stays a float", 6.0, 6.0),
    ("negative zero", -0.0, -0.0),
    ("infinity", math.inf, math.inf),
    ("nan", math.nan, math.nan),
    ("true", True, True),
    ("false", False, False),
    ("bytes", b"\x00\xffdata", b"\x00\xffdata"),
    ("empty bytes", b"", b""),
    ("bytearray reads as bytes", bytearray(b"ab"), b"ab"),
    ("memoryview reads as bytes", memoryview(b"abc"), b"abc"),
    ("scattered memoryview", memoryview(b"abcdef")[::2], b"ace"),
    ("memoryview of wide items", memoryview(bytes(range(8))).cast("I"), bytes(range(8))),
    ("UTC date", datetime.datetime(2024, 5, 1, 12, 0, tzinfo=UTC), datetime.datetime(2024, 5, 1, 12, 0, tzinfo=UTC)),
    (
        "date with microseconds",
        datetime.datetime(2024, 5, 1, 12, 0, 0, 123456, tzinfo=UTC),
        datetime.datetime(2024, 5, 1, 12, 0, 0, 123456, tzinfo=UTC),
    ),
    (
        "date in another zone comes back in UTC",
        datetime.datetime(2024, 5, 1, 14, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
        datetime.datetime(2024, 5, 1, 12, 0, tzinfo=UTC),
    ),
    (
        "offset of seconds and microseconds",
        datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(seconds=-1, microseconds=500))),
        datetime.datetime(2000, 1, 1, 0, 0, 0, 999500, tzinfo=UTC),
    ),
    ("first year", datetime.datetime(1, 1, 1, tzinfo=UTC), datetime.datetime(1, 1, 1, tzinfo=UTC)),
    (
        "last moment",
        datetime.datetime(9999, 12, 31, 23, 59, 59, tzinfo=UTC),
        datetime.datetime(9999, 12, 31, 23, 59, 59, tzinfo=UTC),
    ),
    ("before 1970", datetime.datetime(1904, 1, 1, tzinfo=UTC), datetime.datetime(1904, 1, 1, tzinfo=UTC)),
    ("URL", URL("https://example.com/a%20b?q=1"), URL("https://example.com/a%20b?q=1")),
    ("file URL", URL("file:///home/ann/a%20b.txt"), URL("file:///home/ann/a%20b.txt")),
    ("path reads as a file URL", pathlib.PurePosixPath("/home/ann/a b.txt"), URL("file:///home/ann/a%20b.txt")),
    ("descriptor", Descriptor("ldt ", b"\x00" * 8), Descriptor("ldt ", b"\x00" * 8)),
    ("descriptor of bytes above ASCII", Descriptor("\xe9t\xe9 ", b""), Descriptor("\xe9t\xe9 ", b"")),
    ("index set", IndexSet([5, 0, 2, 2]), IndexSet([0, 2, 5])),
    ("empty index set", IndexSet(), IndexSet([])),
    ("index set up to 2**64 - 1", IndexSet([2**64 - 1]), IndexSet([2**64 - 1])),
    ("null value at the top", NULL, NULL),
    ("no value at the top", None, None),
    ("None in a list is the null value", [None, 1], [None, 1]),
    ("NULL in a list comes back as None", [NULL], [None]),
    ("null values in a record", {"a": None, "b": NULL}, {"a": None, "b": None}),
    (
        "every kind in one list",
        [1, 2.0, True, "s", b"d", None, {"k": [1]}, URL("https://x.org/"), IndexSet([1])],
        [1, 2.0, True, "s", b"d", None, {"k": [1]}, URL("https://x.org/"), IndexSet([1])],
    ),
]


@pytest.mark.parametrize("given, expected", [(g, e) for _, g, e in KINDS], ids=[d for d, _, _ in KINDS])
def test_every_kind_both_ways(given, expected):
    back = round_trip(given)
    assert same(back, expected), f"{back!r} is not {expected!r}"


@pytest.mark.parametrize("given, expected", [(g, e) for _, g, e in KINDS], ids=[d for d, _, _ in KINDS])
def test_every_kind_inside_a_list_and_a_record(given, expected):
    # At the top, None and NULL are no value and the null value; inside, both
    # are the null value and come back as None.
    inner = None if given is NULL or given is None else expected
    assert same(round_trip([given]), [inner])
    assert same(round_trip({"k": given}), {"k": inner})


def test_results_give_real_datetimes_and_urls():
    back = round_trip([datetime.datetime(2024, 5, 1, tzinfo=UTC), URL("file:///x")])
    assert type(back[0]) is datetime.datetime and back[0].tzinfo is UTC
    assert type(back[1]) is URL and isinstance(back[1], str) and back[1] == "file:///x"


def test_no_value_and_the_null_value_stay_apart():
    # The operation tells them apart: no list at all, or a null value that is no list.
    insert = TVQFord.arrayByInsertingItems_inArray_atIndex_error_
    with pytest.raises(quorlane.Error, match="No list passed for insertion."):
        insert(None, [1], 0)
    with pytest.raises(quorlane.Error, match="Inserted argument is not a list."):
        insert(NULL, [1], 0)


def test_a_datetime_that_python_cannot_hold_is_an_overflow_error():
    far = Descriptor("ldt ", (2**62).to_bytes(8, "little"))  # some 146 billion years on
    with pytest.raises(OverflowError, match=r"^result\[1\]: the date lies outside the years 1 to 9999"):
        TVQFord.fordOut_([0, far])


@pytest.fixture
def zone():
    """Sets the process's time zone for one test."""
    saved = os.environ.get("TZ")

    def use(name):
        os.environ["TZ"] = name
        time.tzset()

    yield use
    if saved is None:
        os.environ.pop("TZ", None)
    else:
        os.environ["TZ"] = saved
    time.tzset()


@pytest.mark.parametrize(
    "zone_name, naive, utc",
    [
        ("UTC", datetime.datetime(2024, 1, 1, 12, 0), datetime.datetime(2024, 1, 1, 12, 0, tzinfo=UTC)),
        ("XYZ-3", datetime.datetime(2024, 1, 1, 12, 0), datetime.datetime(2024, 1, 1, 9, 0, tzinfo=UTC)),
        # New York's rules: the hour from 01:00 repeats on 3 November 2024;
        # fold picks the first (EDT) or second (EST) one.
        ("EST5EDT,M3.2.0,M11.1.0", datetime.datetime(2024, 11, 3, 1, 30), datetime.datetime(2024, 11, 3, 5, 30, tzinfo=UTC)),
        (
            "EST5EDT,M3.2.0,M11.1.0",
            datetime.datetime(2024, 11, 3, 1, 30, fold=1),
            datetime.datetime(2024, 11, 3, 6, 30, tzinfo=UTC),
        ),
        ("EST5EDT,M3.2.0,M11.1.0", datetime.datetime(2024, 7, 1, 8, 0), datetime.datetime(2024, 7, 1, 12, 0, tzinfo=UTC)),
    ],
)
def test_a_naive_datetime_is_local_time(zone, zone_name, naive, utc):
    zone(zone_name)
    assert same(round_trip(naive), utc)
    assert same(round_trip([naive]), [utc])


def test_a_relative_path_is_taken_from_the_current_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    assert round_trip(pathlib.Path("notes.txt")) == URL(tmp_path.joinpath("notes.txt").as_uri())
    # A folder's URL ends in a slash, as the platform gives one.
    assert round_trip(pathlib.Path("sub")) == URL(tmp_path.joinpath("sub").as_uri() + "/")


def test_a_path_with_bytes_that_are_no_utf8_keeps_them():
    # os.fsdecode keeps undecodable bytes as lone surrogates; the URL has the bytes.
    assert round_trip(pathlib.PurePosixPath(os.fsdecode(b"/tmp/\xff"))) == URL("file:///tmp/%FF")


class FsPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def test_any_path_like_object_is_a_file_url():
    assert round_trip(FsPath("/a/b")) == URL("file:///a/b")
    assert round_trip(FsPath(b"/a/c")) == URL("file:///a/c")


def test_a_surrogate_pair_spelled_as_two_code_points_is_one_character():
    # Python can hold the two halves apart; UTF-16 text cannot.
    assert round_trip("\ud83d\ude00") == "😀"


def test_containers_nest_ten_thousand_deep_both_ways():
    depth = 10_000
    nested = leaf = []
    for i in range(depth):
        inner = [] if i % 2 else {}
        if isinstance(leaf, list):
            leaf.append(inner)
        else:
            leaf["k"] = inner
        leaf = inner
    back = round_trip(nested)
    levels = 0
    while back:
        back = back[0] if isinstance(back, list) else back["k"]
        levels += 1
    assert levels == depth


def test_a_million_levels_convert_without_exhausting_the_stack():
    depth = 1_000_000
    nested = []
    for _ in range(depth):
        nested = [nested]
    back = round_trip(nested)
    assert back is not nested
    levels = 0
    while back:
        (back,) = back
        levels += 1
    assert levels == depth


def test_a_value_shared_in_many_places_converts_once():
    # 2**64 paths lead through 64 levels of (x, x): only the 64 objects are
    # converted, each way, and the result shares them as the argument did.
    shared = (1,)
    for _ in range(64):
        shared = (shared, shared)
    back = TVQFord.arrayByInsertingItems_inArray_atIndex_error_([], [shared], 0)
    level = back[0]
    for _ in range(63):
        assert type(level) is list and level[0] is level[1]
        level = level[0]
    # A row of plain items is cheap to repeat: each place gets its own.
    assert level == [[1], [1]]


def _cycles():
    direct = []
    direct.append(direct)
    through_dict = {"self": None}
    through_dict["self"] = [through_dict]
    inner = []
    through_tuple = [(inner,)]
    inner.append(through_tuple)
    deep = []
    node = deep
    for _ in range(100):
        node.append([])
        node = node[0]
    node.append(deep)
    return [("list in itself", direct), ("dict through a list", through_dict),
            ("list through a tuple", through_tuple), ("a hundred levels round", deep)]


@pytest.mark.parametrize("value", [v for _, v in _cycles()], ids=[d for d, _ in _cycles()])
def test_a_value_that_contains_itself_is_an_error(value):
    with pytest.raises(ValueError, match="contains itself"):
        round_trip(value)


@pytest.mark.parametrize(
    "value, error, message",
    [
        ({1, 2}, TypeError, r"^argument 1: set is not a kind of value that quorlane takes"),
        ([0, [1, object()]], TypeError, r"^argument 1\[1\]\[1\]: object is not a kind"),
        ({"rows": [1, 2j]}, TypeError, r"^argument 1\['rows'\]\[1\]: complex is not a kind"),
        ([{"k": datetime.date(2024, 1, 1)}], TypeError, r"^argument 1\[0\]\['k'\]: datetime.date is not a kind"),
        ({1: "a"}, TypeError, r"^argument 1\[1\]: a record's keys are str, not int"),
        ([2**64], OverflowError, r"^argument 1\[0\]: 18446744073709551616 does not fit in 64 bits"),
        (-(2**63) - 1, OverflowError, r"^argument 1: -9223372036854775809 does not fit in 64 bits"),
        ([URL("not a url with spaces")], ValueError, r"^argument 1\[0\]: quorlane\.URL\('not a url with spaces'\) is not a valid URL"),
    ],
)
def test_values_that_cannot_convert_name_the_place(value, error, message):
    with pytest.raises(error, match=message):
        round_trip(value)


def test_python_code_run_during_a_conversion_may_change_what_is_converted():
    rows = [1, 2, 3]

    class Emptying:
        def __fspath__(self):
            rows.clear()
            return "/x"

    rows.insert(1, Emptying())
    # The list lost its items while it was read: what was read is kept, nothing crashes.
    assert round_trip(rows) == [1, URL("file:///x")]

    record = {"a": 1}

    class Growing:
        def __fspath__(self):
            record["new"] = 2
            return "/x"

    record["b"] = Growing()
    record["c"] = 3
    with pytest.raises(RuntimeError, match="a dict changed size while it was converted"):
        round_trip(record)


def test_int_subclasses_and_index_objects_are_integers():
    class Count(int):
        pass

    class Indexable:
        def __index__(self):
            return 7

    assert same(round_trip([Count(3), Indexable()]), [3, 7])


def test_the_module_types():
    descriptor = Descriptor(b"ldt ", bytearray(b"\x01"))
    assert (descriptor.type, descriptor.data) == ("ldt ", b"\x01")
    assert Descriptor(0x6C647420).type == "ldt "
    assert repr(descriptor) == "quorlane.Descriptor('ldt ', b'\\x01')"
    assert descriptor == Descriptor("ldt ", b"\x01") and descriptor != Descriptor("ldt ", b"")
    assert len({descriptor, Descriptor("ldt ", b"\x01")}) == 1
    for bad, error in [("ldt", ValueError), ("€uro", ValueError), (b"ab", ValueError), (2**32, ValueError),
                       (1.5, TypeError)]:
        with pytest.raises(error):
            Descriptor(bad)
    with pytest.raises(TypeError):
        Descriptor("ldt ", "text")

    indexes = IndexSet(i for i in (9, 3, 3))
    assert list(indexes) == [3, 9] and len(indexes) == 2 and indexes[-1] == 9
    assert 3 in indexes and 4 not in indexes and -1 not in indexes and 2**70 not in indexes and "3" not in indexes
    assert repr(indexes) == "quorlane.IndexSet([3, 9])"
    assert hash(indexes) == hash(IndexSet([9, 3])) and indexes == IndexSet([3, 9]) and indexes != IndexSet([3])
    with pytest.raises(ValueError):
        IndexSet([-1])
    with pytest.raises(OverflowError):
        IndexSet([2**64])
    with pytest.raises(IndexError):
        indexes[2]

    assert repr(NULL) == "quorlane.NULL" and not NULL and type(NULL)() is NULL
    assert repr(URL("file:///a")) == "quorlane.URL('file:///a')"
    for value in (NULL, URL("file:///a"), descriptor, indexes):
        assert pickle.loads(pickle.dumps(value)) == value
        assert type(pickle.loads(pickle.dumps(value))) is type(value)
    assert pickle.loads(pickle.dumps(NULL)) is NULL and copy.deepcopy(NULL) is NULL
