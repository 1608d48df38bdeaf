/*
 * Converts between UTF-16 and WTF-8, one code point at a time. to_wtf8 joins surrogate pairs and
 * encodes lone surrogates as they are. The two decoding ways share sequence_length for the lead
 * byte and append_utf16 for the result, but treat bad bytes differently: from_wtf8 gives up on the
 * whole text, while Wtf8Decoder puts U+FFFD and goes on. The decoder keeps an open sequence in its
 * fields between calls, so finish has to follow the last decode.
 */
#include "cli/windows_text.hpp"

namespace vorn::windows {

namespace {

constexpr wchar_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Codes from 0x10000 up take two units: 0x1F600 less 0x10000 is 0xF600, which gives D83D DE00. A
// lone surrogate goes out as one unchanged unit.
void append_utf16(std::wstring& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<wchar_t>(c);
    }
}

// The length of the sequence that `lead` starts and the bits it carries, or 0.
int sequence_length(unsigned char lead, char32_t& code, char32_t& min) {
    if (lead < 0x80) {
        code = lead;
        min = 0;
        return 1;
    }
    // C0 and C1 are left out because they could start only overlong forms of codes below 0x80. On
    // a result of 0, code and min are not set.
    if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1F;
        min = 0x80;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        code = lead & 0x0F;
        min = 0x800;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07;
        min = 0x10000;
        return 4;
    }
    return 0;
}

} // namespace

std::string to_wtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        // A high surrogate without a low one after it falls through to the three-byte form: D800
        // becomes ED A0 80.
        if (is_high_surrogate(c) && i + 1 < wide.size() &&
            is_low_surrogate(static_cast<char16_t>(wide[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::wstring> from_wtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code, min;
        const int length = sequence_length(static_cast<unsigned char>(bytes[i]), code, min);
        // Checked before the loop, so that bytes[i + k] stays inside the text.
        if (length == 0 || bytes.size() - i < static_cast<std::size_t>(length)) return {};
        for (int k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return {};
            code = (code << 6) | (b & 0x3F);
        }
        // Refuses overlong forms, such as E0 80 80 (0, below 0x800), and codes past the last one,
        // such as F4 90 80 80 (0x110000).
        if (code < min || code > 0x10FFFF) return {};
        append_utf16(out, code);
        i += length;
    }
    return out;
}

void Wtf8Decoder::decode(std::string_view bytes, std::wstring& out) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // need_ may still be set from the previous call. C3 followed by A gives U+FFFD and then A.
        if (need_ > 0) {
            if ((b & 0xC0) == 0x80) {
                code_ = (code_ << 6) | (b & 0x3F);
                if (--need_ == 0) {
                    if (code_ < min_ || code_ > 0x10FFFF)
                        out += replacement;
                    else
                        append_utf16(out, code_);
                }
                continue;
            }
            // The sequence broke off: it is lost, and this byte starts afresh.
            out += replacement;
            need_ = 0;
        }
        const int length = sequence_length(b, code_, min_);
        if (length == 0) {
            out += replacement;
        } else if (length == 1) {
            out += static_cast<wchar_t>(b);
        } else {
            need_ = length - 1;
        }
    }
}

void Wtf8Decoder::finish(std::wstring& out) {
    if (need_ > 0) out += replacement;
    need_ = 0;
}

} // namespace vorn::windows
