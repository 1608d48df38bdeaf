"""The instruction record of vorn.Row: against the row's own text on every input of the suite,
flow by mnemonic, addresses at an origin and across the 64 KiB wrap, the operands that the text
leaves out, pickling, and the arguments of rows()."""

from __future__ import annotations

import copy
import pickle

import pytest

import vorn

FLOWS = {"bra": "jump", "braf": "jump", "dbra": "loop", "dbne": "loop", "dbeq": "loop",
         "bcxz": "loop", "bsr": "call", "bsrf": "call", "rts": "return", "rei": "return",
         "rtid": "return", "trap": "interrupt", "trapv": "interrupt"}
FLOWS.update((m, "branch") for m in ("bvs", "bvc", "bcs", "bcc", "beq", "bne", "bls", "bhi",
                                     "bmi", "bpl", "bpe", "bpo", "blt", "bge", "ble", "bgt"))
HIDING = {"exg", "shld", "shrd", "muls", "aam", "aad"}
OPERAND_FIELDS = ("kind", "text", "size", "shown", "register", "segment", "base", "index",
                  "scale", "displacement", "displacement_size", "absolute", "value", "offset")


def text_from_record(row: vorn.Row) -> tuple:
    """The row's text as its record tells it: with the prefixes it shows, and without them
    (data rows, link and far pointers show none)."""
    body = row.mnemonic + row.suffix
    shown = [op.text for op in row.operands if op.shown]
    if shown:
        body += " " + ",".join(shown)
    p = row.prefixes
    prefix = (p.segment + ":" if p.segment else "") + ("lock " if p.lock else "") + \
        (p.repeat + " " if p.repeat else "")
    return prefix + body, body


def wrapped_target(row: vorn.Row) -> int:
    """Where the processor goes: the low 16 bits of address + length + displacement wrap (the
    bits above are kept), the low 32 under 66."""
    mask = 0xFFFFFFFF if row.prefixes.operand_size else 0xFFFF
    ahead = row.address + row.length + row.displacement
    return (row.address & ~mask) | (ahead & mask)


def check_row(row: vorn.Row, origin: int, size: int) -> None:
    where = row.line
    assert row.address == origin + row.offset, where
    assert row.text == row.text.rstrip(" "), where
    with_prefixes, without = text_from_record(row)
    quiet = row.mnemonic in ("dc", "link", "") or (
        len(row.operands) == 1 and row.operands[0].kind == "far")
    assert row.text == with_prefixes or (quiet and row.text == without), where
    assert row.flow == FLOWS.get(row.mnemonic, "next"), where
    if any(not op.shown for op in row.operands):
        assert row.mnemonic in HIDING, where
    relatives = [op for op in row.operands if op.kind == "relative"]
    direct = row.flow in ("jump", "branch", "loop", "call") and not row.indirect and not row.far
    assert len(relatives) == (1 if direct else 0), where
    if row.target_address is not None:
        assert relatives and row.displacement == relatives[0].displacement, where
        assert row.target_address == wrapped_target(row), where
        inside = row.offset + row.length + row.displacement
        assert row.target == (inside if 0 <= inside < size else None), where
    else:
        assert row.displacement is None and row.target is None, where
    for op in row.operands:
        present = {name for name in OPERAND_FIELDS if getattr(op, name) is not None}
        base = {"kind", "text", "size", "shown"}
        assert present - base <= {
            "register": {"register"},
            "memory": {"segment", "base", "index", "scale", "displacement", "displacement_size",
                       "absolute"},
            "immediate": {"value"},
            "relative": {"displacement", "displacement_size"},
            "far": {"segment", "offset"},
        }[op.kind], (where, op)


def test_the_record_agrees_with_the_text(inputs):
    checked = 0
    for name in inputs.names:
        data = inputs.data[name]
        for origin in (0, 0x100) if len(data) < 5000 else (0,):
            for row in vorn.rows(data, origin=origin):
                check_row(row, origin, len(data))
                checked += 1
    assert checked > 100000


def rows_of(hex_bytes: str, origin: int = 0) -> list:
    return list(vorn.rows(bytes.fromhex(hex_bytes), origin=origin))


FLOW_CASES = [  # bytes -> (mnemonic, flow, indirect, far)
    ("90", "nop", "next", False, False),
    ("EBFE", "bra", "jump", False, False),
    ("E9FDFF", "bra", "jump", False, False),
    ("FFE0", "bra", "jump", True, False),
    ("FF27", "bra", "jump", True, False),
    ("EA00001000", "braf", "jump", False, True),
    ("7400", "beq", "branch", False, False),
    ("0F850000", "bne", "branch", False, False),
    ("E2FE", "dbra", "loop", False, False),
    ("E3FE", "bcxz", "loop", False, False),
    ("E80000", "bsr", "call", False, False),
    ("FFD0", "bsr", "call", True, False),
    ("9A00001000", "bsrf", "call", False, True),
    ("C3", "rts", "return", False, False),
    ("CB", "rts", "return", False, True),
    ("CF", "rei", "return", False, True),
    ("CD21", "trap", "interrupt", False, False),
    ("CC", "trap", "interrupt", False, False),
    ("CE", "trapv", "interrupt", False, False),
]


@pytest.mark.parametrize("code,mnemonic,flow,indirect,far", FLOW_CASES)
def test_flow_by_mnemonic(code, mnemonic, flow, indirect, far):
    row = rows_of(code)[0]
    assert row.length == len(code) // 2, row
    assert (row.mnemonic, row.flow, row.indirect, row.far) == (mnemonic, flow, indirect, far), row


ADDRESS_CASES = [  # bytes, origin -> address, target_address, displacement, target
    ("EBFE", 0x100, 0x100, 0x100, -2, 0),
    ("E80300", 0x100, 0x100, 0x106, 3, None),
    ("EB10", 0xFFF0, 0xFFF0, 0x0002, 0x10, None),          # past 64 KiB: the low 16 bits wrap
    ("E9F0FF", 0x10008, 0x10008, 0x1FFFB, -0x10, None),      # below: the bits above are kept
    ("EB10", 0x1FFF0, 0x1FFF0, 0x10002, 0x10, None),
    ("66E900000100", 0xFFFA, 0xFFFA, 0x1FFFA + 6, 0x10000, None),  # 66: 32 bits
    ("E3FE", 0x100, 0x100, 0x100, -2, 0),
]


@pytest.mark.parametrize("code,origin,address,target_address,displacement,target",
                         ADDRESS_CASES)
def test_target_address_at_an_origin_and_at_the_wrap(code, origin, address, target_address,
                                                     displacement, target):
    row = rows_of(code, origin)[0]
    assert (row.address, row.target_address, row.displacement, row.target) == \
        (address, target_address, displacement, target), row
    # The listing does not move with the origin.
    assert row.line == rows_of(code)[0].line


def test_no_target_address_where_the_displacement_was_not_input():
    for code in ("E9", "E900", "0F85"):
        for row in rows_of(code, 0x100):
            assert row.target_address is None and row.displacement is None, row


def test_addresses_count_on_from_the_origin_and_from_a_start():
    data = bytes.fromhex("B409CD21E80300B8004CCD21C3")
    rows = list(vorn.rows(data, origin=0x100))
    assert [r.address for r in rows] == [0x100 + r.offset for r in rows]
    later = list(vorn.rows(data, start=4, origin=0x100))
    assert later == rows[2:]
    assert [r.address for r in later] == [r.address for r in rows[2:]]
    top = list(vorn.rows(b"\x90\x90", origin=2**64 - 1))
    assert top[0].address == 2**64 - 1


HIDDEN_CASES = [  # bytes -> the mnemonic, and the operands as (kind, text, shown)
    ("91", "exg", [("register", "C", False), ("register", "A", False)]),  # xchg cx,ax
    ("97", "exg", [("register", "Di", False), ("register", "A", False)]),
    ("0FA5C8", "shld", [("register", "Cl", False), ("register", "C", True),
                        ("register", "A", True)]),                        # shld ax,cx,cl
    ("0FADC8", "shrd", [("register", "Cl", False), ("register", "C", True),
                        ("register", "A", True)]),
    ("6BC005", "muls", [("immediate", "#$5", True), ("register", "A", False),
                        ("register", "A", True)]),                        # imul ax,ax,5
    ("D40A", "aam", [("immediate", "#$a", False)]),                       # base 10
    ("D508", "aad", [("immediate", "#$8", False)]),                       # base 8
]


@pytest.mark.parametrize("code,mnemonic,expected", HIDDEN_CASES)
def test_the_operands_that_the_text_leaves_out(code, mnemonic, expected):
    row = rows_of(code)[0]
    assert row.mnemonic == mnemonic, row
    assert [(op.kind, op.text, op.shown) for op in row.operands] == expected
    assert ",".join(op.text for op in row.operands if op.shown) == row.text.partition(" ")[2]
    for op in row.operands:
        if op.kind == "register":
            assert op.register == op.text and op.size == (1 if op.text[-1] in "lh" else 2)
        else:
            assert op.value == int(op.text[2:], 16)


def test_operands_of_each_kind():
    row = rows_of("268B4708")[0]  # es: mov ax,[bx+8]
    assert (row.mnemonic, row.suffix, row.operand_size) == ("move", ".w", 2)
    assert row.prefixes == vorn.Prefixes(("es", False, None, False, False))
    source, dest = row.operands
    assert (source.kind, source.segment, source.base, source.index, source.displacement,
            source.displacement_size, source.absolute) == ("memory", "es", "B", None, 8, 1,
                                                           False)
    assert (dest.kind, dest.register, dest.size) == ("register", "A", 2)
    imm = rows_of("B409")[0].operands[0]
    assert (imm.kind, imm.value, imm.register, imm.segment) == ("immediate", 9, None, None)
    far = rows_of("EA78563412")[0].operands[0]
    assert (far.kind, far.segment, far.offset) == ("far", 0x1234, 0x5678)
    rep = rows_of("F3A4")[0]
    assert rep.prefixes.repeat == "rep" and rep.prefixes.segment is None
    assert rows_of("F2AE")[0].prefixes.repeat == "repnz"
    assert rows_of("F00000")[0].prefixes.lock is True
    wide = rows_of("6667890424")[0]
    assert wide.prefixes.operand_size and wide.prefixes.address_size
    data = rows_of("26")[0]  # a prefix run that the input ends inside
    assert (data.mnemonic, data.text, data.operands) == ("", "", ())


def test_rows_and_their_records_pickle(inputs):
    rows = list(vorn.rows(inputs.data["branches"], origin=0x100))[:3000]
    rows += list(vorn.rows(inputs.data["sample"]))
    names = ("mnemonic", "suffix", "operand_size", "prefixes", "operands", "flow", "indirect",
             "far", "address", "target_address", "displacement")
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(rows, protocol=protocol))
        assert again == rows
        for a, b in zip(again, rows):
            assert [getattr(a, n) for n in names] == [getattr(b, n) for n in names], b
            assert (a.position, a.echo, a.text, a.line) == (b.position, b.echo, b.text, b.line)
    row = next(r for r in rows if len(r.operands) == 2)
    for twin in (copy.copy(row), copy.deepcopy(row)):
        assert twin.operands == row.operands and twin.address == row.address
    for part in (row.operands, row.operands[0], row.prefixes):
        assert pickle.loads(pickle.dumps(part)) == part
    # A state that is not one is refused, not read past its end.
    state = row.__reduce__()[1][0]
    for bad in (state[:-1], state + b"\0", b"\x09" + state[1:], b""):
        with pytest.raises(ValueError):
            vorn._vorn._row_from_state(bad)


def test_a_row_made_by_hand_has_no_record():
    row = vorn.Row(0, 1, 1, "90", "nop", "0001 90 nop ", None)
    assert row == rows_of("90")[0]
    for name in ("mnemonic", "operands", "flow", "address", "target_address"):
        with pytest.raises(AttributeError):
            getattr(row, name)
    assert pickle.loads(pickle.dumps(row)) == row


BAD_ORIGINS = [(True, TypeError), ("0", TypeError), (1.0, TypeError), (-1, ValueError),
               (2**64, ValueError)]


@pytest.mark.parametrize("origin,error", BAD_ORIGINS)
def test_bad_origins(origin, error):
    with pytest.raises(error):
        vorn.rows(b"\x90", origin=origin)
