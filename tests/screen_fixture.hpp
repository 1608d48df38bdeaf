// One input that shows every rule of the text column on a screen, and the rows that a UTF-8
// terminal or a console shows of its listing: the Linux terminal test, the Wine console test
// and the console sink's test all read the screen against these.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "printers/text_column.hpp"

namespace vorn_test {

inline constexpr std::size_t text_column = vorn::text_column; // counted from 1

// A row as the screen shows it, composed as the console sink composes it: the echo, then the
// text from the text column (the echo padded to it or overwritten from it).
inline std::string at_text_column(const std::string& echo, const std::string& text) {
    vorn::ScreenRow<char> row;
    row.write(echo);
    row.move_to(text_column);
    row.write(text);
    return std::string(row.cells());
}

inline const std::string utf8_banner =
    "-*-*=)> Vorn  V.B\xC3\xA9ta  Disassembler for Tiko  by -Zorvan- Apr'95 <(=*-*-";

// Holds a zero byte: a string literal with its length.
inline const std::string screen_input = [] {
    using namespace std::string_literals;
    return "\x90"                                                 // nop
           "\x8B\x46\xFE"                                         // move
           "\xD6"                                                 // data
           "\x26\x66\x67\xC7\x80\x78\x56\x34\x12\xEF\xBE\xAD\xDE" // long echo
           "\x0F\x00\xF8"                                         // group
           "\xEA\x78\x56\x34\x12"s;                               // far
}();

// From the banner's blank line to the closing line.
inline const std::vector<std::string> screen_rows = {
    "",
    utf8_banner,
    "",
    at_text_column("0001 90", "nop"),
    at_text_column("0002 8B46FE", "move.w $fe(Bp),A"),
    at_text_column("0005 D6", "dc.b $d6"),
    // The 31-column echo 0006 266667C78078563412EFBEADDE loses its last two columns.
    "0006 266667C78078563412EFBEADes:move.l #$deadbeef,$12345678.l(Ae)",
    at_text_column("0013 0F", "dc.b $f"),
    at_text_column("00", "dc.b $0"),
    at_text_column("0015 F8", "clc"),
    // The far jump's text begins with a space: the mnemonic stands in column 31.
    at_text_column("0016 EA56781234", " braf.w #$1234:5678"),
    "",
    "Thanxx...",
};

} // namespace vorn_test
