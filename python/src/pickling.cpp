// Pickling: a row from the core as one bytes object, and back.
#include "row.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace vorn_python {

// Turns a row that has an instruction record into one bytes object, and builds the row again from
// it. row_reduce sizes a buffer for the worst case, runs a StateWriter over the row and returns
// the function held here with the state as its argument; row_from_state takes the fields back
// through a StateReader. The state names no fields, so both sides must keep the same order, and a
// change of layout needs a new state_version. Rows without a record, or with strings wider than
// one byte a character, pickle as a call of their type.
PyObject* row_from_state_function = nullptr;

namespace {

// A row with its record pickles as _row_from_state(state): the whole row in one bytes object of
// about a hundred bytes, the same whatever the machine, so that a cluster's workers send rows
// cheaply (the fields as a tuple of Python objects took about 4 us a row to pickle).
constexpr unsigned char state_version = 1;

// Written into a buffer sized for the worst case beforehand: numbers as LEB128 (most take one
// byte), the record's short strings with a byte of length.
struct StateWriter {
    // The next free byte. No write checks for room, so the bound that row_reduce computes must
    // cover everything written.
    unsigned char* at;
    void u8(unsigned v) { *at++ = static_cast<unsigned char>(v); }
    void number(unsigned long long v) {
        // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC
        // 02.
        while (v >= 0x80) {
            *at++ = static_cast<unsigned char>(v | 0x80);
            v >>= 7;
        }
        *at++ = static_cast<unsigned char>(v);
    }
    void string(const char* s, std::size_t capacity) { // a NUL-terminated char[capacity]
        // The search stops one short of the capacity, so a field without a NUL gives capacity - 1
        // characters and nothing past the array is read. The length must fit the single byte
        // written for it.
        const auto n = static_cast<std::size_t>(std::find(s, s + capacity - 1, '\0') - s);
        *at++ = static_cast<unsigned char>(n);
        std::memcpy(at, s, n);
        at += n;
    }
    template <std::size_t N> void string(const char (&s)[N]) { string(s, N); }
    void bytes(const void* data, std::size_t n) {
        number(n);
        std::memcpy(at, data, n);
        at += n;
    }
};
// Nine bytes of seven bits hold 63 bits, so a 64-bit number may need a tenth.
constexpr std::size_t max_number = 10;

// Takes apart bytes that may be cut short or altered. A failed read clears `ok`, which no method
// sets again, and still returns, so a caller can read several fields in a row and test `ok` once
// after them.
struct StateReader {
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;
    unsigned u8() {
        if (at == end) {
            ok = false;
            return 0;
        }
        return *at++;
    }
    unsigned long long number() {
        unsigned long long v = 0;
        // At most ten bytes, at shifts 0 to 63. When the input runs out u8 gives 0, which has no
        // continuation bit and ends the loop; ten bytes that all announce another are an error.
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned byte = u8();
            v |= static_cast<unsigned long long>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return v;
        }
        ok = false;
        return 0;
    }
    template <std::size_t N> void string(char (&out)[N]) {
        const unsigned n = u8();
        // n may be N - 1 at most, which leaves room for the NUL: a char[8] takes up to seven
        // characters.
        if (n >= N || static_cast<std::size_t>(end - at) < n) {
            ok = false;
            out[0] = '\0';
            return;
        }
        std::memcpy(out, at, n);
        out[n] = '\0';
        at += n;
    }
    // A run of bytes: where it starts, and its size in `*size`; nullptr when it overruns.
    const char* bytes(std::size_t* size) {
        const unsigned long long n = number();
        // The length is compared with what is left, not added to `at` first, so a huge one cannot
        // carry the pointer past the end.
        if (!ok || n > static_cast<unsigned long long>(end - at)) {
            ok = false;
            return nullptr;
        }
        // Points into the state itself, so it is good only while the state's bytes object lives.
        const char* start = reinterpret_cast<const char*>(at);
        at += n;
        *size = static_cast<std::size_t>(n);
        return start;
    }
};

// The echo or the text of a row: where it stands in the line, or a string of its own.
void write_part(StateWriter& w, const RowPart& part) {
    // The form depends on what the row holds at the moment: once its echo or text has been asked
    // for, row_part has stored a string in `own` and the part is written by form 1. Equal rows can
    // therefore have different states.
    if (part.own == nullptr) {
        w.u8(0);
        w.number(static_cast<unsigned long long>(part.start));
        w.number(static_cast<unsigned long long>(part.end - part.start));
    } else {
        w.u8(1);
        w.bytes(PyUnicode_1BYTE_DATA(part.own),
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(part.own)));
    }
}

bool read_part(StateReader& in, Py_ssize_t line_size, RowPart* part) {
    const unsigned how = in.u8();
    if (how == 0) {
        const unsigned long long from = in.number(), size = in.number();
        // Comparing with line_size - from avoids a sum that could overflow. In a line of 40
        // characters, a part from 10 may have 30 of them, not 31.
        if (!in.ok || from > static_cast<unsigned long long>(line_size) ||
            size > static_cast<unsigned long long>(line_size) - from)
            return false;
        part->start = static_cast<Py_ssize_t>(from);
        part->end = static_cast<Py_ssize_t>(from + size);
        return true;
    }
    std::size_t size = 0;
    // Any form other than 0 and 1 leaves `data` null and is refused.
    const char* data = how == 1 ? in.bytes(&size) : nullptr;
    if (data == nullptr) return false;
    part->own = latin1(data, size);
    return part->own != nullptr;
}

// An absent string passes. The writer copies PyUnicode_1BYTE_DATA, which would misread a string of
// wider characters.
bool one_byte(PyObject* text) {
    return text == nullptr || PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND;
}

} // namespace

// Row made by Row(...) (no record, any strings) pickle as the call that makes them again.
PyObject* row_reduce(PyObject* self, PyObject*) {
    auto* row = as_row(self);
    if (!row->has_record || !one_byte(row->line) || !one_byte(row->echo.own) ||
        !one_byte(row->text.own)) {
        PyObject* fields = row_fields_tuple(self);
        if (fields == nullptr) return nullptr;
        // N hands the reference to `fields` over to the result, while O takes a new one to the
        // type.
        return Py_BuildValue("(ON)", reinterpret_cast<PyObject*>(Py_TYPE(self)), fields);
    }
    const auto length_of = [](PyObject* s) {
        return s ? static_cast<std::size_t>(PyUnicode_GET_LENGTH(s)) : 0;
    };
    // Must grow with the fields written below, as StateWriter relies on it. An operand counts for
    // 12 * 10 + 55 = 175 bytes.
    const std::size_t operand_most = 12 * max_number + 3 + 32 + 8 + 4 * 3;
    // With two operands the fixed part is 640 + 64 + 350 = 1054 bytes, so the line and the parts'
    // own strings can have 994 characters together before the heap is needed.
    const std::size_t most = 64 * max_number + 64 + length_of(row->line) +
                             length_of(row->echo.own) + length_of(row->text.own) +
                             operand_most * static_cast<std::size_t>(Py_SIZE(row));
    // Most rows fit the buffer on the stack: the state is then made at its size at once.
    unsigned char local[2048];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char* start = local;
    if (most > sizeof local) {
        heap.reset(new (std::nothrow) unsigned char[most]);
        if (!heap) return PyErr_NoMemory();
        start = heap.get();
    }
    StateWriter w{start};
    const Record& r = row->record;
    w.u8(state_version);
    w.u8(static_cast<unsigned>(Py_SIZE(row)));
    w.number(row->offset);
    w.number(row->length);
    // The largest position, 65535, becomes 65536, hence the limit of 0x10000 in row_from_state.
    w.number(static_cast<unsigned long long>(row->position + 1)); // 0 for none
    w.u8(row->has_target);
    w.number(row->target);
    w.bytes(PyUnicode_1BYTE_DATA(row->line), length_of(row->line));
    write_part(w, row->echo);
    write_part(w, row->text);
    w.number(r.address);
    w.u8(r.has_target_address);
    w.number(r.target_address);
    w.string(r.mnemonic);
    w.string(r.suffix);
    w.number(r.operand_size);
    w.u8(static_cast<unsigned>(r.flow));
    w.u8(r.indirect);
    w.u8(r.far);
    w.string(r.prefixes.segment);
    w.u8(r.prefixes.lock != 0);
    w.string(r.prefixes.repeat);
    w.u8(r.prefixes.operand_size != 0);
    w.u8(r.prefixes.address_size != 0);
    for (Py_ssize_t i = 0; i < Py_SIZE(row); ++i) {
        const vorn_operand& o = row->operand[i];
        w.u8(static_cast<unsigned>(o.kind));
        w.u8(o.shown != 0);
        w.number(o.size);
        w.string(o.text);
        w.string(o.register_name);
        w.string(o.segment);
        w.string(o.base);
        w.string(o.index);
        w.number(o.scale);
        w.u8(o.absolute != 0);
        w.number(o.displacement_size);
        // A negative displacement travels as its 64-bit pattern, ten bytes long, and the reader's
        // cast brings the sign back.
        w.number(static_cast<unsigned long long>(o.displacement));
        w.number(o.value);
        w.number(o.far_segment);
        w.number(o.offset);
    }
    PyObject* state = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(start), w.at - start);
    PyObject* arguments = state ? PyTuple_Pack(1, state) : nullptr;
    Py_XDECREF(state);
    // PyTuple_Pack takes references of its own, so the local ones are given back whether it
    // succeeds or not.
    PyObject* reduced = arguments ? PyTuple_Pack(2, row_from_state_function, arguments) : nullptr;
    Py_XDECREF(arguments);
    return reduced;
}

// pickle asks for __reduce_ex__ first; the same for every protocol.
PyObject* row_reduce_ex(PyObject* self, PyObject*) {
    // copy.copy and copy.deepcopy come this way too.
    return row_reduce(self, nullptr);
}

namespace {

PyObject* bad_state() {
    PyErr_SetString(PyExc_ValueError, "not the state of a vorn.Row (pickled by another version?)");
    return nullptr;
}

} // namespace

PyObject* row_from_state(PyObject*, PyObject* arg) {
    if (!PyBytes_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "_row_from_state() takes bytes, not '%.200s'",
                     Py_TYPE(arg)->tp_name);
        return nullptr;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(arg));
    StateReader in{data, data + PyBytes_GET_SIZE(arg)};
    if (in.u8() != state_version) return bad_state();
    const unsigned count = in.u8();
    // Declarators are initialized from left to right, so these reads follow the writer's order; as
    // arguments of one call they would not have to.
    const unsigned long long offset = in.number(), length = in.number(), position = in.number();
    const bool has_target = in.u8() != 0;
    const unsigned long long target = in.number();
    std::size_t line_size = 0;
    const char* line_data = in.bytes(&line_size);
    // bytes() gives nullptr if any read before it failed, so this test covers the header too. The
    // SIZE_MAX limits matter where size_t has 32 bits, and the count must be checked before it
    // sizes the row.
    if (line_data == nullptr || offset > SIZE_MAX || length > SIZE_MAX || target > SIZE_MAX ||
        position > 0x10000 || count > VORN_MAX_OPERANDS)
        return bad_state();
    // From here on Py_DECREF(row) cleans up at any point, as new_record_row has nulled the
    // pointers that row_dealloc releases.
    RowObject* row = new_record_row(count);
    if (row == nullptr) return nullptr;
    row->offset = static_cast<std::size_t>(offset);
    row->length = static_cast<std::size_t>(length);
    row->position = static_cast<long>(position) - 1;
    row->has_target = has_target;
    row->target = static_cast<std::size_t>(target);
    row->line = latin1(line_data, line_size);
    if (row->line == nullptr || !read_part(in, static_cast<Py_ssize_t>(line_size), &row->echo) ||
        !read_part(in, static_cast<Py_ssize_t>(line_size), &row->text)) {
        Py_DECREF(row);
        // read_part sets no exception for a malformed part, but a failed allocation has set its
        // own, which must not be replaced.
        return PyErr_Occurred() ? nullptr : bad_state();
    }
    Record& r = row->record;
    // The allocation did not zero the record.
    r = Record{};
    r.address = in.number();
    r.has_target_address = in.u8() != 0;
    r.target_address = in.number();
    in.string(r.mnemonic);
    in.string(r.suffix);
    r.operand_size = static_cast<unsigned>(in.number());
    r.flow = static_cast<int>(in.u8());
    r.indirect = in.u8() != 0;
    r.far = in.u8() != 0;
    in.string(r.prefixes.segment);
    r.prefixes.lock = static_cast<int>(in.u8());
    in.string(r.prefixes.repeat);
    r.prefixes.operand_size = static_cast<int>(in.u8());
    r.prefixes.address_size = static_cast<int>(in.u8());
    // row_flow uses this value as an index into flow_names. u8 gives nothing negative, so the
    // upper limit is enough.
    if (r.flow > VORN_FLOW_INTERRUPT) in.ok = false;
    for (unsigned i = 0; in.ok && i < count; ++i) {
        vorn_operand& o = row->operand[i];
        o = vorn_operand{};
        o.kind = static_cast<int>(in.u8());
        o.shown = static_cast<int>(in.u8());
        o.size = static_cast<unsigned>(in.number());
        in.string(o.text);
        in.string(o.register_name);
        in.string(o.segment);
        in.string(o.base);
        in.string(o.index);
        o.scale = static_cast<unsigned>(in.number());
        o.absolute = static_cast<int>(in.u8());
        o.displacement_size = static_cast<unsigned>(in.number());
        o.displacement = static_cast<long long>(in.number());
        o.value = in.number();
        o.far_segment = static_cast<unsigned>(in.number());
        o.offset = static_cast<unsigned long>(in.number());
        if (o.kind < VORN_OPERAND_REGISTER || o.kind > VORN_OPERAND_FAR) in.ok = false;
    }
    // Bytes left over are refused like missing ones: either way the layout is not the one read
    // here.
    if (!in.ok || in.at != in.end) {
        Py_DECREF(row);
        return bad_state();
    }
    return reinterpret_cast<PyObject*>(row);
}

} // namespace vorn_python
