// The text column of the terminal form, and the screen that it makes. On a terminal a row's
// instruction text starts at column 30: the printer moves the cursor there (ESC[30G), so that
// on the screen an echo shorter than the room before the text is padded with blanks, and a
// longer one is overwritten from there on, what the text leaves of it staying after the text.
// The Windows console sink composes rows with ScreenRow where the console takes no moves, and
// the tests compose the rows that a terminal shows with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// The column of a row's instruction text, counted from 1, and the move there (cursor
// horizontal absolute).
inline constexpr unsigned text_column = 30;
inline constexpr char text_column_move[] = "\x1b[30G";

namespace detail {
// The column that an ESC [ digits G names, or 0.
constexpr unsigned move_column(std::string_view move) {
    if (move.size() < 4 || move[0] != '\x1b' || move[1] != '[' || move.back() != 'G') return 0;
    unsigned column = 0;
    for (char c : move.substr(2, move.size() - 3)) {
        if (c < '0' || c > '9') return 0;
        column = column * 10 + static_cast<unsigned>(c - '0');
    }
    return column;
}
} // namespace detail
static_assert(detail::move_column(text_column_move) == text_column);

// One row of a screen as a terminal composes it: a character written takes the cell under the
// cursor and moves it one to the right; a move puts the cursor on a column, and what follows
// overwrites the cells from there. Every character takes one cell: the caller sees to that.
template <class Char> class ScreenRow {
  public:
    void put(Char c) {
        if (cursor_ < cells_.size()) {
            cells_[cursor_] = c;
        } else {
            cells_.resize(cursor_, Char(' '));
            cells_.push_back(c);
        }
        ++cursor_;
    }
    void write(std::basic_string_view<Char> text) {
        if (cells_.size() < cursor_) cells_.resize(cursor_, Char(' '));
        cells_.replace(cursor_, std::min(text.size(), cells_.size() - cursor_), text);
        cursor_ += text.size();
    }
    // To `column`, counted from 1 (0 is taken as 1, as terminals do).
    void move_to(std::size_t column) { cursor_ = column > 0 ? column - 1 : 0; }
    // Cells left of the cursor.
    std::size_t cursor() const { return cursor_; }
    // What the screen shows of the row, up to its last cell written.
    std::basic_string_view<Char> cells() const { return cells_; }
    void clear() {
        cells_.clear();
        cursor_ = 0;
    }

  private:
    std::basic_string<Char> cells_;
    std::size_t cursor_ = 0;
};

// The rows that a terminal shows of `text` in the terminal form: a row at each line end, and
// ESC [ digits G a move within it; other controls take no cell. For rows of one-cell
// characters (a UTF-8 sequence takes a cell a byte: keep it in rows without moves).
template <class Char, class Rows>
void compose_screen(std::basic_string_view<Char> text, Rows& rows) {
    ScreenRow<Char> row;
    std::size_t i = 0;
    while (i < text.size()) {
        const Char c = text[i++];
        if (c == Char('\n')) {
            rows.emplace_back(row.cells());
            row.clear();
        } else if (c == Char('\x1b')) {
            std::size_t end = i;
            if (end < text.size() && text[end] == Char('[')) ++end;
            while (end < text.size() && text[end] >= Char('0') && text[end] <= Char('9'))
                ++end;
            if (end > i && end < text.size() && text[end] == Char('G')) {
                unsigned column = 0;
                for (std::size_t k = i + 1; k < end; ++k)
                    column = column * 10 + static_cast<unsigned>(text[k] - Char('0'));
                row.move_to(column);
                i = end + 1;
            }
        } else if (static_cast<unsigned long>(c) >= 0x20) {
            row.put(c);
        }
    }
    if (!row.cells().empty()) rows.emplace_back(row.cells());
}

} // namespace vorn
