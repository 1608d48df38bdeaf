"""vorn.rows against the rows-only listing, the whole listing and the C library's rows."""

from __future__ import annotations

import copy
import mmap
import pickle
import random
import sys

import pytest

import vorn


def as_tuple(row: vorn.Row) -> tuple:
    return (row.offset, row.length, row.position, row.echo, row.text, row.line, row.target)


def test_rows_joined_are_the_rows_only_listing(inputs):
    for name in inputs.names:
        data = inputs.data[name]
        joined = "".join(row.line + "\n" for row in vorn.rows(data)).encode("latin-1")
        assert joined == vorn.listing(data, rows_only=True), name


def test_rows_and_targets_are_the_c_librarys(inputs, c_api):
    rng = random.Random(7)
    for name in inputs.names:
        data = inputs.data[name]
        starts = {0} | {rng.randrange(len(data) + 1) for _ in range(2 if len(data) > 100 else 0)}
        for start in sorted(starts):
            got = [as_tuple(row) for row in vorn.rows(data, start)]
            assert got == c_api.rows(start, inputs.paths[name]), (name, start)


def test_rows_fit_their_lines(inputs):
    for name in ("sample", "random-large", "branches"):
        data = inputs.data[name]
        offset = 0
        for row in vorn.rows(data):
            assert row.offset == offset
            assert row.length >= 1
            offset += row.length
            if row.position is not None:
                assert row.line.startswith(f"{row.position:04x} {row.echo}")
            else:
                assert row.line.startswith(row.echo)
            # The text ends the line, less the blank that the line may end with.
            assert row.line.rstrip(" ").endswith(row.text)
            assert row.text == row.text.rstrip(" ")
            if row.target is not None:
                assert 0 <= row.target < len(data)
        assert offset == len(data)


def test_rows_from_random_starts_are_the_whole_listings_lines(inputs):
    rng = random.Random(11)
    for name in ("random-large", "branches", "sample"):
        data = inputs.data[name]
        whole = list(vorn.rows(data))
        for index in [rng.randrange(len(whole)) for _ in range(40)] + [0, len(whole) - 1]:
            ahead = whole[index:index + 30]
            rows = vorn.rows(data, start=whole[index].offset)
            assert [next(rows) for _ in ahead] == ahead, (name, index)


def test_rows_are_lazy_over_a_5_gib_mapping(sparse_5g):
    with open(sparse_5g, "rb") as f:
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
            size = len(m)
            rows = vorn.rows(m)
            first = [next(rows) for _ in range(3)]
            assert [r.line for r in first] == ["0001 0000 add.b Al,(B,Si)",
                                               "0003 0000 add.b Al,(B,Si)",
                                               "0005 0000 add.b Al,(B,Si)"]
            del rows
            tail = list(vorn.rows(m, start=size - 64))
            assert sum(r.length for r in tail) == 64
            assert tail[0].offset == size - 64
            assert tail[0].position == (size - 64 + 1) % 65536
            # Relative targets in a buffer larger than 4 GiB.
            call = next(r for r in tail if r.echo.startswith("E8"))
            assert call.target == call.offset + 3 - 0x8000
            far = next(r for r in tail if r.echo.startswith("66E9"))
            assert far.target is None  # past the end of the buffer
            del tail, call, far


def test_a_row_is_an_immutable_value(inputs):
    row = next(r for r in vorn.rows(inputs.data["branches"]) if r.target is not None)
    for field in row._fields:
        with pytest.raises(AttributeError):
            setattr(row, field, 0)
    with pytest.raises(AttributeError):
        row.extra = 1
    assert row.__match_args__ == ("offset", "length", "position", "echo", "text", "line",
                                  "target")
    again = vorn.Row(*as_tuple(row))
    assert again == row and hash(again) == hash(row) and not (again != row)
    assert pickle.loads(pickle.dumps(row)) == row
    assert copy.copy(row) == row and copy.deepcopy(row) == row
    assert eval(repr(row), {"Row": vorn.Row}) == row
    assert row != vorn.Row(*as_tuple(row)[:5], row.line + " ", row.target)
    assert row != as_tuple(row)
    assert len({row, again}) == 1
    if sys.version_info >= (3, 10):  # a positional pattern takes the fields in order
        found = {}
        exec(compile("match row:\n case Row(a, b, target=c): found['v'] = (a, b, c)\n",
                     "<match>", "exec"), {"row": row, "Row": vorn.Row, "found": found})
        assert found["v"] == (row.offset, row.length, row.target)
    # Echo and text are the same string objects every time they are read.
    assert row.text is row.text and row.echo is row.echo


def test_a_rows_iterator_ends_and_stays_ended():
    rows = vorn.rows(b"\x90\x90")
    assert iter(rows) is rows
    assert len(list(rows)) == 2
    assert list(rows) == []
    with pytest.raises(StopIteration):
        next(rows)
