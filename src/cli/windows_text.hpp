// UTF-16 as Windows names files, and the 8-bit form the command line carries names in.
//
// Windows allows names that are not valid UTF-16 (a lone surrogate), so the 8-bit form is
// WTF-8: UTF-8 that also encodes lone surrogates as three bytes. Valid names come out as plain
// UTF-8, and every name turns back into exactly the UTF-16 it came from, so the file that the
// user named is the one opened and the name in messages is the one given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::windows {

std::string to_wtf8(std::wstring_view wide);

// The UTF-16 of `bytes`, or nothing when they are not WTF-8 (a name that no argument gave).
std::optional<std::wstring> from_wtf8(std::string_view bytes);

// Decodes a stream of WTF-8 bytes that may be cut anywhere, for a console that takes UTF-16.
class Wtf8Decoder {
  public:
    // Appends the UTF-16 of `bytes` to `out`. A sequence cut at the end is kept for the next
    // call; a byte that starts no sequence becomes U+FFFD.
    void decode(std::string_view bytes, std::wstring& out);
    // Ends the stream: a sequence still open becomes U+FFFD.
    void finish(std::wstring& out);
    bool pending() const { return need_ > 0; }

  private:
    char32_t code_ = 0;
    int need_ = 0; // continuation bytes still to come
    char32_t min_ = 0;
};

} // namespace vorn::windows
