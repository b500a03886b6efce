"""The operations as Python functions: names, docstrings, calls, failures."""

import datetime
import inspect
import math
import pickle
import sys

import pytest

import quorlane
from quorlane import NULL, TVQFord

OPERATIONS = quorlane.operations()
BY_SELECTOR = {operation["selector"]: operation for operation in OPERATIONS}


def test_every_operation_is_a_static_method_named_after_its_selector():
    assert len(OPERATIONS) == 74
    assert len(BY_SELECTOR) == 74
    for operation in OPERATIONS:
        assert operation["name"] == operation["selector"].replace(":", "_")
        assert callable(getattr(TVQFord, operation["name"]))
    assert TVQFord.arrayFromCSV_commaIs_ is getattr(TVQFord, "arrayFromCSV_commaIs_")
    with pytest.raises(TypeError):
        TVQFord()


@pytest.mark.parametrize("operation", OPERATIONS, ids=[o["selector"] for o in OPERATIONS])
def test_each_docstring_and_signature_come_from_the_registry(operation):
    function = getattr(TVQFord, operation["name"])
    doc = function.__doc__
    assert f"Selector: {operation['selector']}" in doc
    if operation["summary"]:
        assert doc.startswith(operation["summary"].split()[0])
    for message in operation["failures"]:
        assert f'"{message}"' in doc
    if operation["error_slot"]:
        assert "quorlane.Error" in doc
    if operation["example"] is not None:
        assert f">>> quorlane.TVQFord.{operation['name']}(" in doc
    parameters = inspect.signature(function).parameters
    assert [(name, p.kind) for name, p in parameters.items()] == [
        (name, inspect.Parameter.POSITIONAL_ONLY) for name, _ in operation["arguments"]
    ]


def test_help_reads_like_a_reference():
    import pydoc

    text = pydoc.plain(pydoc.render_doc(TVQFord.subarraysIn_paddedWith_error_, renderer=pydoc.plaintext))
    lines = [line.strip() for line in text.splitlines()]
    # The signature, then the sections in order, each with what the table says.
    expected = [
        "subarraysIn_paddedWith_error_(table, padding, /)",
        "Selector: subarraysIn:paddedWith:error:",
        "Arguments:",
        "Returns:",
        "Raises:",
        '"Command requires a list of lists."',
        "Example:",
        ">>> quorlane.TVQFord.subarraysIn_paddedWith_error_(",
    ]
    position = 0
    for wanted in expected:
        found = next((i for i in range(position, len(lines)) if lines[i].startswith(wanted)), None)
        assert found is not None, f"{wanted!r} missing after line {position} of:\n{text}"
        position = found + 1
    assert "PyCapsule" not in text and "method of" not in text


EXAMPLES = [
    pytest.param(o, id=o["selector"])
    for o in OPERATIONS
    if o["example"] is not None and o["example"]["check"] == "exact"
]


@pytest.mark.skipif(not EXAMPLES, reason="no operation documents an exact example yet")
@pytest.mark.parametrize("operation", EXAMPLES)
def test_each_documented_example_gives_its_result_through_python(operation):
    example = operation["example"]
    if example["error"] is not None:
        with pytest.raises(quorlane.Error) as failure:
            quorlane.call(operation["selector"], *example["arguments"])
        assert failure.value.message == example["error"]
        return
    result = quorlane.call(operation["selector"], *example["arguments"])
    if operation["result"] == "nothing":
        assert result is None
    else:
        assert repr(result) == repr(example["result"])


def test_a_failure_raises_quorlane_error_with_domain_code_and_message():
    with pytest.raises(quorlane.Error) as failure:
        TVQFord.subarraysIn_paddedWith_error_([[1], 2], "")
    error = failure.value
    assert isinstance(error, Exception)
    assert (error.domain, error.code, error.message) == ("TVQErrorDomain", -10000, "Command requires a list of lists.")
    assert str(error) == "Command requires a list of lists."
    again = pickle.loads(pickle.dumps(error))
    assert (again.domain, again.code, again.message) == (error.domain, error.code, error.message)
    made = quorlane.Error("Empty list.")
    assert (made.domain, made.code, made.message) == ("TVQErrorDomain", -10000, "Empty list.")


def test_the_first_failing_test_decides():
    # Both arguments are wrong; the table is tested first.
    with pytest.raises(quorlane.Error, match="^Command requires a list.$"):
        TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_("no table", "no columns", None, None)


def test_call_takes_any_selector():
    text = 'a,b\n1,"x,y"\n'
    assert quorlane.call("arrayFromCSV:commaIs:", text, ",") == TVQFord.arrayFromCSV_commaIs_(text, ",")
    assert quorlane.call("arrayFromCSV:commaIs:", text, ",") == [["a", "b"], ["1", "x,y"]]
    assert quorlane.call("description") == TVQFord.description()
    with pytest.raises(ValueError, match="unknown selector 'arrayFromCSV'"):
        quorlane.call("arrayFromCSV", text)
    with pytest.raises(TypeError, match="selector"):
        quorlane.call(5)
    with pytest.raises(TypeError, match=r"^arrayFromCSV:commaIs: takes 2 arguments \(1 given\)$"):
        quorlane.call("arrayFromCSV:commaIs:", text)


def test_arguments_are_counted_and_taken_by_position_only():
    with pytest.raises(TypeError, match=r"colsToRowsIn:error: takes 1 argument \(2 given\)"):
        TVQFord.colsToRowsIn_error_([[1]], None)
    with pytest.raises(TypeError, match="keyword"):
        TVQFord.colsToRowsIn_error_(table=[[1]])


INSERT = TVQFord.subarraysIn_withItems_insertedAtIndex_error_


@pytest.mark.parametrize(
    "index, expected",
    [
        (1, [[1, "x", 2]]),
        (1.9, [[1, "x", 2]]),  # a real is cut toward zero
        (-0.5, [["x", 1, 2]]),
        (True, [[1, "x", 2]]),
        (False, [["x", 1, 2]]),
    ],
)
def test_integer_keywords_take_ints_bools_and_reals_cut_toward_zero(index, expected):
    assert INSERT([[1, 2]], ["x"], index) == expected


@pytest.mark.parametrize(
    "index, error, message",
    [
        ("1", TypeError, r"^argument 3: expected an int, got str$"),
        (None, TypeError, r"^argument 3: expected an int, got NoneType$"),
        (math.nan, ValueError, r"^argument 3: nan is not an integer$"),
        (1e30, OverflowError, r"^argument 3: 1e\+30 is out of range for a 64-bit integer$"),
        (2**63, OverflowError, r"^argument 3: 9223372036854775808 is out of range for a 64-bit integer$"),
    ],
)
def test_integer_keywords_refuse_what_is_no_integer(index, error, message):
    with pytest.raises(error, match=message):
        INSERT([[1, 2]], ["x"], index)


def test_unsigned_keywords_refuse_negative_numbers_before_anything_runs():
    for flags, error in [(-1, OverflowError), (2**64, OverflowError), (-1.0, OverflowError), ("1", TypeError)]:
        with pytest.raises(error, match="^argument 1: "):
            TVQFord.TVQ_clickOnceWith_(flags)


@pytest.mark.parametrize("inverting", [True, 1, 2.5, -1])
def test_boolean_keywords_read_nonzero_as_true(inverting):
    plain = TVQFord.indexesOfItem_inArray_inverting_("a", ["a", "b", "a"], False)
    inverted = TVQFord.indexesOfItem_inArray_inverting_("a", ["a", "b", "a"], inverting)
    assert plain != inverted
    assert TVQFord.indexesOfItem_inArray_inverting_("a", ["a", "b", "a"], 0.0) == plain


def test_boolean_keywords_refuse_what_is_no_number():
    with pytest.raises(TypeError, match="^argument 3: expected a bool, got str$"):
        TVQFord.indexesOfItem_inArray_inverting_("a", ["a"], "yes")


def test_boolean_results_are_bools():
    assert TVQFord.TVQ_itemIsAnEmpty_("") is True
    assert TVQFord.TVQ_itemIsAnEmpty_("x") is False


def test_rows_carried_over_come_back_as_the_callers_own_objects():
    rows = [["b", 2], ["a", 1], ["c", 3]]
    ordered = TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_(rows, [0], [True], [])
    assert ordered == [["a", 1], ["b", 2], ["c", 3]]
    assert ordered is not rows
    assert [id(row) for row in ordered] == [id(rows[1]), id(rows[0]), id(rows[2])]


@pytest.mark.parametrize(
    "row, expected",
    [
        (("b", 2), ["b", 2]),  # a tuple comes back as a list
        (["b", NULL], ["b", None]),
        (["b", datetime.datetime(2024, 1, 1, 2, tzinfo=datetime.timezone(datetime.timedelta(hours=2)))],
         ["b", datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)]),
        (["b", bytearray(b"x")], ["b", b"x"]),
        (["b", ("nested",)], ["b", ["nested"]]),
        (["b", {"k": NULL}], ["b", {"k": None}]),
    ],
)
def test_rows_that_do_not_convert_back_to_themselves_come_back_as_new_lists(row, expected):
    ordered = TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_([row, ["a", 1]], [0], [True], [])
    assert ordered == [["a", 1], expected]
    assert ordered[1] is not row and type(ordered[1]) is list


def test_the_result_itself_is_always_a_new_object():
    items = [[1], [2]]
    kept = TVQFord.arrayByDeletingBlanksIn_(items)
    assert kept == items and kept is not items
    assert kept[0] is items[0]


def test_arguments_are_not_changed():
    table = [["b", 2], ["a"]]
    snapshot = [list(row) for row in table]
    TVQFord.subarraysIn_paddedWith_error_(table, "")
    TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_(table, [0], [True], [])
    assert table == snapshot


def test_calls_leave_reference_counts_as_they_found_them():
    row = ["a", 1]
    table = [row, ("b", 2)]
    shared = [1.5]
    nested = {"k": [shared, shared], "t": (shared,)}
    cycle = [row]
    cycle.append(cycle)
    watched = [row, table, shared, nested, cycle]
    before = [sys.getrefcount(o) for o in watched]
    for _ in range(3):
        ordered = TVQFord.subarraysIn_sortedByIndexes_ascending_sortTypes_error_(table, [0], [True], [])
        assert ordered[0] is row
        del ordered
        copied = TVQFord.fordIn_options_(nested, 7)
        del copied
        with pytest.raises(quorlane.Error):
            TVQFord.subarraysIn_paddedWith_error_([row, 5], "")
        with pytest.raises(TypeError):
            TVQFord.fordIn_([row, shared, {1, 2}])
        with pytest.raises(ValueError):
            TVQFord.fordIn_(cycle)
        with pytest.raises(OverflowError):
            TVQFord.fordIn_([row, [2**64]])
    assert [sys.getrefcount(o) for o in watched] == before
