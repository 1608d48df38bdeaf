// Holds a row's instruction record against the row's text: the record is noted where the row is
// written, so that every field that the text shows must say what the text says.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "vorn.h"

namespace vorn_test {

inline std::string hex(unsigned long long value, bool upper = false) {
    char text[24];
    std::snprintf(text, sizeof text, upper ? "%llX" : "%llx", value);
    return text;
}

// The flow of each mnemonic, written out here on its own.
inline int expected_flow(std::string_view m) {
    if (m == "bra" || m == "braf") return VORN_FLOW_JUMP;
    for (std::string_view c : {"bvs", "bvc", "bcs", "bcc", "beq", "bne", "bls", "bhi", "bmi", "bpl",
                               "bpe", "bpo", "blt", "bge", "ble", "bgt"})
        if (m == c) return VORN_FLOW_BRANCH;
    if (m == "dbra" || m == "dbne" || m == "dbeq" || m == "bcxz") return VORN_FLOW_LOOP;
    if (m == "bsr" || m == "bsrf") return VORN_FLOW_CALL;
    if (m == "rts" || m == "rei" || m == "rtid") return VORN_FLOW_RETURN;
    if (m == "trap" || m == "trapv") return VORN_FLOW_INTERRUPT;
    return VORN_FLOW_NEXT;
}

inline unsigned long long mask_of(unsigned size) {
    return size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
}

// What an operand's text should be, from its other fields; empty where it cannot be told.
inline std::string operand_text_from_fields(const vorn_operand& op, const vorn_instruction& in) {
    const std::string address_suffix = in.prefixes.address_size ? ".l" : "";
    switch (op.kind) {
    case VORN_OPERAND_REGISTER: return op.register_name;
    case VORN_OPERAND_RELATIVE:
        return "#$" + hex(static_cast<unsigned long long>(op.displacement) &
                          mask_of(op.displacement_size));
    case VORN_OPERAND_FAR: return "#$" + hex(op.far_segment, true) + ":" + hex(op.offset, true);
    case VORN_OPERAND_MEMORY: {
        if (op.absolute) {
            // Written in uppercase in one place (a 32-bit address before a register), so
            // compared without case.
            return "$" + hex(static_cast<unsigned long long>(op.displacement)) + address_suffix;
        }
        std::string text;
        if (op.displacement_size != 0)
            text = "$" + hex(static_cast<unsigned long long>(op.displacement)) + address_suffix;
        text += "(" + std::string(op.base);
        if (op.index[0] != '\0') {
            text += "," + std::string(op.index);
            if (op.scale > 1) text += "*" + std::to_string(op.scale);
        }
        return text + ")";
    }
    case VORN_OPERAND_IMMEDIATE: {
        const std::string_view t = op.text;
        if (t.rfind("#$", 0) == 0) return "#$" + hex(op.value);
        if (t.rfind("$", 0) == 0) // dc.b, and the port of E4 and E5, written as an address
            return "$" + hex(op.value) +
                   (std::string_view(in.mnemonic) == "dc" ? "" : address_suffix);
        if (t == "#1") return "#1";                                  // shift by one
        if (std::string_view(in.mnemonic) == "link" && op.size == 2) // frame size
            return std::to_string(static_cast<std::int16_t>(op.value));
        return std::to_string(op.value);
    }
    default: return "";
    }
}

// "" when the record agrees with the row, else what disagrees.
inline std::string record_disagreement(const vorn_row& row, const vorn_instruction& in) {
    const std::string where = std::string(" in \"") + row.line + "\"";
    if (in.offset != row.offset || in.length != row.length) return "offset or length" + where;
    if (in.has_position != row.has_position) return "has_position" + where;
    if (in.position != ((row.offset + 1) & 0xFFFF)) return "position" + where;
    if (in.operand_count > VORN_MAX_OPERANDS) return "operand_count" + where;
    std::string joined;
    bool hidden = false;
    int relatives = 0;
    for (unsigned i = 0; i < in.operand_count; ++i) {
        const vorn_operand& op = in.operands[i];
        if (op.kind < VORN_OPERAND_REGISTER || op.kind > VORN_OPERAND_FAR)
            return "kind of operand " + std::to_string(i) + where;
        if (op.text[0] == '\0') return "empty text of operand " + std::to_string(i) + where;
        std::string text = op.text;
        if (op.kind == VORN_OPERAND_MEMORY && op.absolute) {
            for (char& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A0 and A1 show their address as an immediate, without the address suffix.
            if (text.rfind("#$", 0) == 0 &&
                text == "#$" + hex(static_cast<unsigned long long>(op.displacement)))
                text = operand_text_from_fields(op, in);
        }
        if (operand_text_from_fields(op, in) != text)
            return "operand \"" + std::string(op.text) + "\" against its fields (\"" +
                   operand_text_from_fields(op, in) + "\")" + where;
        if (op.kind == VORN_OPERAND_RELATIVE) ++relatives;
        if (!op.shown) {
            hidden = true;
            continue;
        }
        if (!joined.empty()) joined += ",";
        joined += op.text;
    }
    const std::string_view m = in.mnemonic;
    if (hidden && m != "exg" && m != "shld" && m != "shrd" && m != "muls" && m != "aam" &&
        m != "aad")
        return "a hidden operand" + where;
    std::string body = std::string(in.mnemonic) + in.suffix;
    if (!joined.empty()) body += " " + joined;
    std::string prefix;
    if (in.prefixes.segment[0] != '\0') prefix += std::string(in.prefixes.segment) + ":";
    if (in.prefixes.lock) prefix += "lock ";
    if (in.prefixes.repeat[0] != '\0') prefix += std::string(in.prefixes.repeat) + " ";
    const std::string_view text = row.text;
    // Data rows, link and the far pointers show no prefix; the open prefix run shows nothing.
    const bool quiet = m == "dc" || m == "link" || m == "" ||
                       (in.operand_count == 1 && in.operands[0].kind == VORN_OPERAND_FAR);
    if (text != prefix + body && !(quiet && text == body))
        return "text \"" + std::string(text) + "\" against the record (\"" + prefix + body + "\")" +
               where;
    if (in.flow != expected_flow(m)) return "flow" + where;
    const bool direct_branch = in.flow == VORN_FLOW_JUMP || in.flow == VORN_FLOW_BRANCH ||
                               in.flow == VORN_FLOW_LOOP || in.flow == VORN_FLOW_CALL;
    if (relatives != (direct_branch && !in.indirect && !in.far_transfer ? 1 : 0))
        return "relative operands" + where;
    if (in.indirect && in.flow != VORN_FLOW_JUMP && in.flow != VORN_FLOW_CALL)
        return "indirect" + where;
    if (in.address != in.offset) return "address at origin 0" + where;
    return "";
}

} // namespace vorn_test

namespace vorn_test {

// The first disagreement between the rows of `bytes` (from `start`) and their records.
inline std::string records_disagreement(const unsigned char* bytes, std::size_t size,
                                        std::size_t start = 0) {
    vorn_rows* rows = vorn_rows_new_at(bytes, size, start);
    if (rows == nullptr) return "no rows";
    vorn_row row;
    vorn_instruction in{};
    in.struct_size = sizeof in;
    std::string found;
    if (vorn_rows_instruction(rows, &in) != VORN_END) found = "a record before the first row";
    while (found.empty() && vorn_rows_next(rows, &row) == VORN_OK) {
        if (vorn_rows_instruction(rows, &in) != VORN_OK) {
            found = "no record";
            break;
        }
        found = record_disagreement(row, in);
    }
    if (found.empty() && vorn_rows_instruction(rows, &in) != VORN_END)
        found = "a record after the last row";
    vorn_rows_free(rows);
    return found;
}

} // namespace vorn_test
