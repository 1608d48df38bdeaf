// vorn.Row, vorn.Operand and vorn.Prefixes: a row of a listing, with the instruction record of a
// row from the core.
#include "row.hpp"

#include <cstring>

namespace vorn_python {

// Makes the rows of a listing visible to Python as immutable objects. A row keeps its data in C
// form, and the getters build Python objects from it when asked; the echo, the text and the
// operands are then kept in the row. Attributes of the instruction go through record_of, which
// refuses a row made by Row(...). Comparing, hashing and printing all work on the tuple of seven
// fields that row_fields_tuple collects from the getters. ready_row_types must have succeeded
// before a row is made, since it fills in the types and the tables of names.
PyTypeObject row_type{}; // filled in by ready_row_types, as are the others
PyTypeObject operand_type{};
PyTypeObject prefixes_type{};

namespace {

// Strings that the getters give again and again, made once.
PyObject* flow_names[7];
// Slot 0 holds the empty string, for a kind that make_operand does not know.
PyObject* kind_names[6];
// Indexed by the record's flow, so the order must follow the VORN_FLOW_ values, and the length
// that of flow_names.
constexpr const char* flow_texts[] = {"next", "jump",   "branch",   "loop",
                                      "call", "return", "interrupt"};
// Indexed by the operand's kind, from 1 for a register to 5 for a far address.
constexpr const char* kind_texts[] = {"", "register", "memory", "immediate", "relative", "far"};

// Cuts the part out of the line on the first call and keeps it in `own`, so later calls give the
// same object. start to end is half open: 10 and 14 give four characters. A row from Row(...) has
// `own` set from the start and never reaches the cut. After a failure nothing is stored, and the
// next call tries again.
PyObject* row_part(RowObject* row, RowPart& part) {
    if (part.own == nullptr) {
        part.own = PyUnicode_Substring(row->line, part.start, part.end);
        if (part.own == nullptr) return nullptr;
    }
    return new_reference(part.own);
}

PyObject* row_echo(PyObject* self, void*) {
    auto* row = as_row(self);
    return row_part(row, row->echo);
}

PyObject* row_text(PyObject* self, void*) {
    auto* row = as_row(self);
    return row_part(row, row->text);
}

PyObject* row_line(PyObject* self, void*) {
    PyObject* line = as_row(self)->line;
    Py_INCREF(line);
    return line;
}

PyObject* row_offset(PyObject* self, void*) {
    return PyLong_FromSize_t(as_row(self)->offset);
}

PyObject* row_length(PyObject* self, void*) {
    return PyLong_FromSize_t(as_row(self)->length);
}

PyObject* row_position(PyObject* self, void*) {
    const long position = as_row(self)->position;
    // row_new and row_from_state store -1 for a row without a position.
    if (position < 0) Py_RETURN_NONE;
    return PyLong_FromLong(position);
}

PyObject* row_target(PyObject* self, void*) {
    auto* row = as_row(self);
    if (!row->has_target) Py_RETURN_NONE;
    return PyLong_FromSize_t(row->target);
}

// ---- the record's attributes

// The record of a row from the core, or nullptr with AttributeError for one made by Row().
const Record* record_of(PyObject* self) {
    auto* row = as_row(self);
    if (row->has_record) return &row->record;
    // AttributeError, not another exception, is what lets hasattr() answer False and getattr()
    // fall back to its default for such a row.
    PyErr_SetString(
        PyExc_AttributeError,
        "this Row was made by Row(...), not by vorn.rows: it has no instruction record");
    return nullptr;
}

// The record's strings are char arrays that cannot be null, so an empty one stands for a thing
// that is absent.
PyObject* string_or_none(const char* s) {
    if (*s == '\0') Py_RETURN_NONE;
    return PyUnicode_FromString(s);
}

PyObject* row_mnemonic(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyUnicode_FromString(r->mnemonic) : nullptr;
}

PyObject* row_suffix(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyUnicode_FromString(r->suffix) : nullptr;
}

PyObject* row_operand_size(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyLong_FromUnsignedLong(r->operand_size) : nullptr;
}

PyObject* row_flow(PyObject* self, void*) {
    const Record* r = record_of(self);
    // The index is not checked here: whatever fills in a record must keep flow within the table,
    // as row_from_state does. The table keeps its own reference, so the caller gets a new one.
    return r ? new_reference(flow_names[r->flow]) : nullptr;
}

PyObject* row_indirect(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyBool_FromLong(r->indirect) : nullptr;
}

PyObject* row_far(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyBool_FromLong(r->far) : nullptr;
}

PyObject* row_address(PyObject* self, void*) {
    const Record* r = record_of(self);
    return r ? PyLong_FromUnsignedLongLong(r->address) : nullptr;
}

PyObject* row_target_address(PyObject* self, void*) {
    const Record* r = record_of(self);
    if (r == nullptr) return nullptr;
    // A target address of 0 is a valid one, so the flag decides and not the value.
    if (!r->has_target_address) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(r->target_address);
}

// The relative branch's displacement, as its operand holds it, where it was input.
PyObject* row_displacement(PyObject* self, void*) {
    const Record* r = record_of(self);
    if (r == nullptr) return nullptr;
    auto* row = as_row(self);
    // Without a target address the answer is None, even if an operand is relative. Otherwise the
    // first relative operand gives the displacement.
    if (r->has_target_address)
        for (Py_ssize_t i = 0; i < Py_SIZE(row); ++i)
            if (row->operand[i].kind == VORN_OPERAND_RELATIVE)
                return PyLong_FromLongLong(row->operand[i].displacement);
    Py_RETURN_NONE;
}

PyObject* row_prefixes(PyObject* self, void*) {
    const Record* r = record_of(self);
    if (r == nullptr) return nullptr;
    const vorn_prefixes& p = r->prefixes;
    PyObject* prefixes = PyStructSequence_New(&prefixes_type);
    if (prefixes == nullptr) return nullptr;
    // The items stand in the order of prefixes_fields. All five are made before any is checked.
    PyObject* items[] = {string_or_none(p.segment), PyBool_FromLong(p.lock),
                         string_or_none(p.repeat), PyBool_FromLong(p.operand_size),
                         PyBool_FromLong(p.address_size)};
    bool ok = true;
    for (Py_ssize_t i = 0; i < 5; ++i) {
        ok = ok && items[i] != nullptr;
        // The sequence takes over each reference. A failed item is replaced by None so that every
        // slot is filled, and dropping the sequence then releases all the others.
        PyStructSequence_SET_ITEM(prefixes, i, items[i] ? items[i] : new_reference(Py_None));
    }
    if (!ok) {
        Py_DECREF(prefixes);
        return nullptr;
    }
    return prefixes;
}

// The fields of vorn.Operand, in order; None where the operand's kind has no such thing.
enum OperandField {
    field_kind,
    field_text,
    field_size,
    field_shown,
    field_register,
    field_segment,
    field_base,
    field_index,
    field_scale,
    field_displacement,
    field_displacement_size,
    field_absolute,
    field_value,
    field_offset,
    // Follows the last field, so it is their count. The values are indexes into the sequence, and
    // their order must be that of operand_fields.
    operand_field_count
};

// Builds the Python form of one operand. The common fields are filled first, then those of its
// kind; a slot left null becomes None at the end. No exception may be set on entry, because a
// pending one is taken as the failure of an item.
PyObject* make_operand(const vorn_operand& o) {
    PyObject* operand = PyStructSequence_New(&operand_type);
    if (operand == nullptr) return nullptr;
    PyObject* items[operand_field_count] = {};
    // A kind outside 1..5 becomes 0, which keeps the index within kind_names and gives an operand
    // with the four common fields alone.
    const int kind = o.kind >= 1 && o.kind <= 5 ? o.kind : 0;
    items[field_kind] = new_reference(kind_names[kind]);
    items[field_text] = PyUnicode_FromString(o.text);
    items[field_size] = PyLong_FromUnsignedLong(o.size);
    items[field_shown] = PyBool_FromLong(o.shown);
    switch (kind) {
    case VORN_OPERAND_REGISTER:
        items[field_register] = PyUnicode_FromString(o.register_name);
        break;
    case VORN_OPERAND_MEMORY:
        // Here the segment is a string or None; for a far operand the same field is an integer.
        items[field_segment] = string_or_none(o.segment);
        items[field_base] = string_or_none(o.base);
        items[field_index] = string_or_none(o.index);
        items[field_scale] = PyLong_FromUnsignedLong(o.scale);
        items[field_displacement] = PyLong_FromLongLong(o.displacement);
        items[field_displacement_size] = PyLong_FromUnsignedLong(o.displacement_size);
        items[field_absolute] = PyBool_FromLong(o.absolute);
        break;
    case VORN_OPERAND_IMMEDIATE: items[field_value] = PyLong_FromUnsignedLongLong(o.value); break;
    case VORN_OPERAND_RELATIVE:
        // The cast-free long long keeps the sign, so a branch backwards shows a negative number.
        items[field_displacement] = PyLong_FromLongLong(o.displacement);
        items[field_displacement_size] = PyLong_FromUnsignedLong(o.displacement_size);
        break;
    case VORN_OPERAND_FAR:
        items[field_segment] = PyLong_FromUnsignedLong(o.far_segment);
        items[field_offset] = PyLong_FromUnsignedLong(o.offset);
        break;
    default: break;
    }
    bool ok = true;
    for (int i = 0; i < operand_field_count; ++i) {
        // A null item is either one the kind does not use or one that could not be made; only the
        // pending exception tells them apart. The loop goes on after an error so that the sequence
        // owns every item and can release them together.
        if (items[i] == nullptr) {
            // Those that the kind does not fill are None; a failed one is an error.
            ok = ok && !PyErr_Occurred();
            items[i] = new_reference(Py_None);
        }
        PyStructSequence_SET_ITEM(operand, i, items[i]);
    }
    if (!ok) {
        Py_DECREF(operand);
        return nullptr;
    }
    return operand;
}

PyObject* row_operands(PyObject* self, void*) {
    if (record_of(self) == nullptr) return nullptr;
    auto* row = as_row(self);
    // Built at the first request and kept, so that later ones return the same tuple. It is stored
    // only when complete: after a failure `operands` is still null and the next request starts
    // afresh.
    if (row->operands == nullptr) {
        PyObject* operands = PyTuple_New(Py_SIZE(row));
        if (operands == nullptr) return nullptr;
        for (Py_ssize_t i = 0; i < Py_SIZE(row); ++i) {
            PyObject* operand = make_operand(row->operand[i]);
            if (operand == nullptr) {
                // The slots not yet filled are null, which the tuple's deallocation allows for.
                Py_DECREF(operands);
                return nullptr;
            }
            PyTuple_SET_ITEM(operands, i, operand);
        }
        row->operands = operands;
    }
    return new_reference(row->operands);
}

// Also the keywords of Row(), hence the closing nullptr.
constexpr const char* row_fields[] = {"offset", "length", "position", "echo",
                                      "text",   "line",   "target",   nullptr};
// Leaves out the closing nullptr of row_fields.
constexpr Py_ssize_t row_field_count = 7;
using Getter = PyObject* (*)(PyObject*, void*);
// Parallel to row_fields: getter i gives field i. The tuple, the repr and __match_args__ all
// depend on the two lists agreeing.
constexpr Getter row_getters[] = {row_offset, row_length, row_position, row_echo,
                                  row_text,   row_line,   row_target};

} // namespace

// For comparing, hashing, printing and pickling.
PyObject* row_fields_tuple(PyObject* self) {
    // Going through the getters has a lasting effect on a row from the core: its echo and text
    // become strings of their own, held until the row dies. The instruction record is not part of
    // the tuple.
    PyObject* tuple = PyTuple_New(row_field_count);
    if (tuple == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < row_field_count; ++i) {
        PyObject* value = row_getters[i](self, nullptr);
        if (value == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, i, value);
    }
    return tuple;
}

// Makes a row with room for `operands` operands, for the caller to fill in. The offset, length,
// position, target, line, record and operands are not set yet, so the row must not reach Python
// code before they are.
RowObject* new_record_row(Py_ssize_t operands) {
    RowObject* row = PyObject_NewVar(RowObject, &row_type, operands);
    if (row == nullptr) return nullptr;
    // PyObject_NewVar initializes the object's header alone. These pointers must be null before
    // anything can fail, since row_dealloc releases whatever they hold.
    row->line = row->operands = nullptr;
    row->echo = row->text = RowPart{nullptr, 0, 0};
    row->has_record = true;
    return row;
}

namespace {

void row_dealloc(PyObject* self) {
    auto* row = as_row(self);
    // Each pointer may be null: the operands and the parts are made on demand, and a row may be
    // dropped while row_from_state is still filling it.
    Py_XDECREF(row->line);
    Py_XDECREF(row->echo.own);
    Py_XDECREF(row->text.own);
    Py_XDECREF(row->operands);
    Py_TYPE(self)->tp_free(self);
}

// Takes an int that fits size_t. PyLong_Check accepts subclasses too, so True counts as 1.
bool size_field(PyObject* value, const char* name, std::size_t* out) {
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "Row %s must be an int", name);
        return false;
    }
    *out = PyLong_AsSize_t(value);
    // The largest size_t is also the error value, so only a pending exception makes it a failure.
    // The message replaces the OverflowError, and is the same for a negative number and one that
    // is too large.
    if (*out == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
        PyErr_Format(PyExc_ValueError, "Row %s must be a non-negative int", name);
        return false;
    }
    return true;
}

// Row(...) from Python: the seven fields by position or by keyword, in the order of row_fields.
// The format's U insists on str for echo, text and line. The arguments are checked before the row
// is allocated, so no error path has a row to release.
PyObject* row_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject *offset, *length, *position, *echo, *text, *line, *target;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOUUUO:Row", const_cast<char**>(row_fields),
                                     &offset, &length, &position, &echo, &text, &line, &target))
        return nullptr;
    std::size_t offset_value, length_value, target_value = 0, position_value = 0;
    if (!size_field(offset, "offset", &offset_value) ||
        !size_field(length, "length", &length_value))
        return nullptr;
    if (position != Py_None) {
        if (!size_field(position, "position", &position_value)) return nullptr;
        // 65535 is the highest number that four hex digits can show.
        if (position_value > 0xFFFF) {
            PyErr_SetString(PyExc_ValueError, "Row position must be within 0..65535 or None");
            return nullptr;
        }
    }
    if (target != Py_None && !size_field(target, "target", &target_value)) return nullptr;
    auto* row = as_row(type->tp_alloc(type, 0));
    if (row == nullptr) return nullptr;
    // tp_alloc zeroes the object: no record, no operands.
    row->offset = offset_value;
    row->length = length_value;
    row->position = position == Py_None ? -1 : static_cast<long>(position_value);
    row->has_target = target != Py_None;
    row->target = target_value;
    // The parsed arguments are borrowed, so the row takes references of its own.
    row->line = new_reference(line);
    // Setting `own` matters for more than speed: start and end are 0 here, and without it row_part
    // would cut an empty string out of the line.
    row->echo.own = new_reference(echo);
    row->text.own = new_reference(text);
    return reinterpret_cast<PyObject*>(row);
}

// Has the form of a call that makes a row with the same seven fields. A record does not show in
// it, so a row made from this text has none.
PyObject* row_repr(PyObject* self) {
    PyObject* fields = row_fields_tuple(self);
    if (fields == nullptr) return nullptr;
    PyObject* repr = PyUnicode_FromFormat(
        "Row(offset=%R, length=%R, position=%R, echo=%R, text=%R, line=%R, target=%R)",
        PyTuple_GET_ITEM(fields, 0), PyTuple_GET_ITEM(fields, 1), PyTuple_GET_ITEM(fields, 2),
        PyTuple_GET_ITEM(fields, 3), PyTuple_GET_ITEM(fields, 4), PyTuple_GET_ITEM(fields, 5),
        PyTuple_GET_ITEM(fields, 6));
    Py_DECREF(fields);
    return repr;
}

PyObject* row_richcompare(PyObject* self, PyObject* other, int op) {
    // For an ordering such as <, or an object that is not a Row, Python may then ask the other
    // operand; if that declines as well, < raises TypeError and == falls back to identity.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, &row_type))
        Py_RETURN_NOTIMPLEMENTED;
    // Rows are equal when their seven fields are. The record does not count, so a row from the
    // core equals one made by Row(...) from the same values.
    PyObject* mine = row_fields_tuple(self);
    // Each step runs only if the one before it succeeded, so a failure passes through as nullptr
    // with its exception still set.
    PyObject* theirs = mine ? row_fields_tuple(other) : nullptr;
    PyObject* result = theirs ? PyObject_RichCompare(mine, theirs, op) : nullptr;
    Py_XDECREF(mine);
    Py_XDECREF(theirs);
    return result;
}

Py_hash_t row_hash(PyObject* self) {
    // Hashes the same tuple that row_richcompare compares, so equal rows have equal hashes. A
    // field added to one must be in the other.
    PyObject* fields = row_fields_tuple(self);
    if (fields == nullptr) return -1;
    // -1 means an error and is passed on as it is: PyObject_Hash does not give it for a valid
    // hash.
    const Py_hash_t hash = PyObject_Hash(fields);
    Py_DECREF(fields);
    return hash;
}

// The third member of each entry is the setter. It is null throughout, so assigning to an
// attribute raises AttributeError; the hash relies on fields that do not change.
PyGetSetDef row_getset[] = {
    {"offset", row_offset, nullptr, "Where the row's first byte stands in the input, from 0.",
     nullptr},
    {"length", row_length, nullptr, "The number of input bytes that the row lists, at least 1.",
     nullptr},
    {"position", row_position, nullptr,
     "The four hex digits in front of the line as a number, (offset + 1) % 65536; None for a "
     "row written without them.",
     nullptr},
    {"echo", row_echo, nullptr, "The hex echo, as the row shows it.", nullptr},
    {"text", row_text, nullptr,
     "The instruction text, without the blanks before and after it; '' for a run of prefixes "
     "that the input ends inside.",
     nullptr},
    {"line", row_line, nullptr, "The whole row as a file holds it, without its line end.", nullptr},
    {"target", row_target, nullptr,
     "The offset that a relative jump, call, branch or loop goes to, or None.", nullptr},
    {"mnemonic", row_mnemonic, nullptr,
     "The mnemonic as the text shows it, without its suffix: 'move', 'bne', 'dc' for a data "
     "row, '' for a run of prefixes that the input ends inside.",
     nullptr},
    {"suffix", row_suffix, nullptr, "'.b', '.w', '.l', '.s' or ''.", nullptr},
    {"operand_size", row_operand_size, nullptr,
     "The operand size in bytes, 0 where the instruction has none.", nullptr},
    {"prefixes", row_prefixes, nullptr,
     "vorn.Prefixes: segment (str or None), lock, repeat ('rep', 'repnz' or None), "
     "operand_size, address_size.",
     nullptr},
    {"operands", row_operands, nullptr,
     "A tuple of vorn.Operand in the text's order, source first, with those the text leaves "
     "out (shown False).",
     nullptr},
    {"flow", row_flow, nullptr,
     "How control leaves the instruction: 'next', 'jump', 'branch', 'loop', 'call', 'return' "
     "or 'interrupt'.",
     nullptr},
    {"indirect", row_indirect, nullptr, "A jump or call through a register or memory.", nullptr},
    {"far", row_far, nullptr, "A far jump, call or return.", nullptr},
    {"address", row_address, nullptr, "origin + offset.", nullptr},
    {"target_address", row_target_address, nullptr,
     "A relative branch's target as the processor computes it from address (the low 16 bits "
     "wrap at a 16-bit operand size), or None.",
     nullptr},
    {"displacement", row_displacement, nullptr,
     "A relative branch's displacement, sign-extended, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// METH_O gives __reduce_ex__ the protocol number as its one argument, while __reduce__ takes none.
PyMethodDef row_methods[] = {
    {"__reduce__", row_reduce, METH_NOARGS, nullptr},
    {"__reduce_ex__", row_reduce_ex, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The order must be that of OperandField, since make_operand fills the slots by those indexes. A
// null name ends the list.
PyStructSequence_Field operand_fields[] = {
    {"kind", "'register', 'memory', 'immediate', 'relative' or 'far'"},
    {"text", "as the row shows it; for an operand not shown, as it would be shown"},
    {"size", "bytes: of the register, the value, the memory access (0 where the instruction "
             "sets none), the displacement (relative), 4 or 6 (far)"},
    {"shown", "False for an operand that the text leaves out"},
    {"register", "register: its name as the text writes it"},
    {"segment", "memory: the segment override (str) or None; far: the segment (int)"},
    {"base", "memory: the base register or None"},
    {"index", "memory: the index register or None"},
    {"scale", "memory: 1, 2, 4 or 8 with an index, else 0"},
    {"displacement", "memory: as stored (unsigned, as the text shows it); relative: "
                     "sign-extended"},
    {"displacement_size", "memory: 0, 1, 2 or 4 bytes; relative: 1, 2 or 4"},
    {"absolute", "memory: an absolute address (in displacement), no register"},
    {"value", "immediate: as stored, not sign-extended"},
    {"offset", "far: the offset"},
    {nullptr, nullptr},
};

// operand_field_count says how many fields belong to the sequence itself: all of them, so
// unpacking an operand gives as many items.
PyStructSequence_Desc operand_desc = {
    "vorn.Operand",
    "One operand of a row's instruction; the fields that its kind has no use for are None.",
    operand_fields, operand_field_count};

PyStructSequence_Field prefixes_fields[] = {
    {"segment", "the segment override ('es', 'cs', 'ss', 'ds', 'fs', 'gs') or None"},
    {"lock", "F0"},
    {"repeat", "'rep' (F3), 'repnz' (F2) or None"},
    {"operand_size", "66 was present"},
    {"address_size", "67 was present"},
    {nullptr, nullptr},
};

// The 5 must match both prefixes_fields and the number of items that row_prefixes sets.
PyStructSequence_Desc prefixes_desc = {"vorn.Prefixes",
                                       "The prefixes of a row's instruction, also where its text "
                                       "shows none.",
                                       prefixes_fields, 5};

} // namespace

bool ready_row_types() {
    // Static types live as long as the process: one reference that is never given back.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&row_type), 1);
    row_type.tp_name = "vorn.Row";
    row_type.tp_doc = "One row of a listing: immutable; its fields are those of vorn_row, and "
                      "a row from vorn.rows has its instruction record (mnemonic, operands...).";
    // The operands follow the fixed part in the same allocation, so the basic size ends where they
    // begin and each adds one tp_itemsize. A row with two operands needs offsetof(RowObject,
    // operand) + 2 * sizeof(vorn_operand) bytes.
    row_type.tp_basicsize = static_cast<Py_ssize_t>(offsetof(RowObject, operand));
    row_type.tp_itemsize = sizeof(vorn_operand);
    // Without Py_TPFLAGS_BASETYPE no Python class can derive from Row.
    row_type.tp_flags = Py_TPFLAGS_DEFAULT;
    row_type.tp_new = row_new;
    row_type.tp_dealloc = row_dealloc;
    row_type.tp_repr = row_repr;
    // Needed beside tp_richcompare: a type that defines comparison alone becomes unhashable.
    row_type.tp_hash = row_hash;
    row_type.tp_richcompare = row_richcompare;
    row_type.tp_getset = row_getset;
    row_type.tp_methods = row_methods;
    // Must come before the entries made in tp_dict below, as PyType_Ready creates that dictionary.
    // The first failure stops the rest and leaves its exception set.
    if (PyType_Ready(&row_type) < 0 ||
        PyStructSequence_InitType2(&operand_type, &operand_desc) < 0 ||
        PyStructSequence_InitType2(&prefixes_type, &prefixes_desc) < 0)
        return false;
    // The tables keep these references for the life of the process; the getters hand out new ones.
    for (int i = 0; i < 7; ++i)
        if ((flow_names[i] = PyUnicode_InternFromString(flow_texts[i])) == nullptr) return false;
    for (int i = 0; i < 6; ++i)
        if ((kind_names[i] = PyUnicode_InternFromString(kind_texts[i])) == nullptr) return false;
    // Positional patterns (case Row(offset, length, ...)) take the fields in order.
    PyObject* names = PyTuple_New(row_field_count);
    if (names == nullptr) return false;
    for (Py_ssize_t i = 0; i < row_field_count; ++i) {
        PyObject* name = PyUnicode_FromString(row_fields[i]);
        if (name == nullptr) {
            Py_DECREF(names);
            return false;
        }
        PyTuple_SET_ITEM(names, i, name);
    }
    // Written into the dictionary directly, because setting an attribute on a static type from
    // outside is refused. Both names share one tuple, and the dictionary holds its own references
    // to it.
    const bool ok = PyDict_SetItemString(row_type.tp_dict, "__match_args__", names) == 0 &&
                    PyDict_SetItemString(row_type.tp_dict, "_fields", names) == 0;
    Py_DECREF(names);
    // The interpreter caches attribute lookups by type and does not notice a direct change of
    // tp_dict, so it has to be told.
    PyType_Modified(&row_type);
    return ok;
}

} // namespace vorn_python
