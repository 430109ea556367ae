// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dso {

// One character of UTF-8 text: its length in bytes and its code point. A byte that does not
// start a well-formed character (a stray continuation byte, a cut sequence, an overlong form,
// a surrogate, anything above U+10FFFF) is one character of its own, not valid.
struct utf8_char {
    std::uint32_t len;
    char32_t cp;
    bool valid;
};

// The character at p; p < end.
inline utf8_char decode_utf8(const unsigned char* p, const unsigned char* end)
{
    const unsigned c = *p;
    if (c < 0x80)
        return {1, c, true};
    std::uint32_t n = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07, least = 0x10000;
    else
        return {1, c, false};
    if (static_cast<std::size_t>(end - p) < n)
        return {1, c, false};
    for (std::uint32_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {1, c, false};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {1, c, false};
    return {n, cp, true};
}

// cp (a scalar value) as UTF-8 at the end of out.
inline void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace dso
