// SPDX-License-Identifier: MIT
#pragma once

// How the receive log's text box shows the log's bytes, and how what the user does in the box
// goes back into them. The log holds UTF-8 and line breaks as CR LF; the box shows UTF-16 and
// one paragraph separator per line break. Every text and every position here comes from walking the bytes with
// one decoder, next(), so the box's text and the log always agree about where a character
// starts, whatever bytes the log holds: a byte that is not UTF-8 shows as one replacement
// character and stays as it is.

#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dso::log_text {

inline constexpr char16_t paragraph_separator = u'\u2029';
inline constexpr char32_t line_break = U'\n';
inline constexpr char32_t replacement = 0xFFFD;

// One character of the log as the box shows it.
struct box_char {
    std::uint32_t bytes;  // bytes of the log it takes
    std::uint32_t units;  // positions in the box: UTF-16 units; a line break is one
    char32_t cp;          // what the box shows; line_break for a line break
};

// The character at p; p < end. CR LF is one line break; a lone CR or LF is one as well.
inline box_char next(const unsigned char* p, const unsigned char* end)
{
    const unsigned c = *p;
    if (c == '\r')
        return {(end - p > 1 && p[1] == '\n') ? 2u : 1u, 1, line_break};
    if (c == '\n')
        return {1, 1, line_break};
    if (c < 0x80)
        return {1, 1, c};
    const utf8_char u = decode_utf8(p, end);
    if (!u.valid)
        return {1, 1, replacement};
    if (u.cp == 0xFDD0 || u.cp == 0xFDD1)  // the document's own frame marks: never let them in
        return {u.len, 1, replacement};
    return {u.len, u.cp >= 0x10000 ? 2u : 1u, u.cp};
}

inline const unsigned char* bytes_of(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Positions the bytes take in the box.
std::size_t units(std::string_view bytes);

// The bytes as the box shows them, appended to out; a line break becomes `break_as`: the
// paragraph separator in the box, "\n" in a copy.
void append_text(std::u16string& out, std::string_view bytes, char16_t break_as = paragraph_separator);

// What the box holds, as log bytes: UTF-8, and every line break the user typed (Enter makes a
// paragraph separator, Shift+Enter a line separator, a paste may hold CR or LF) as CR LF.
std::string log_bytes(std::u16string_view box);

// Walks the box's text from its start to given positions, in step with the log's bytes:
// `bytes` are the log's from byte `base` on.
class walker {
public:
    walker(std::string_view bytes, std::size_t base) : bytes_(bytes), base_(base) {}

    // Moves on to box position `unit` (forward only); false when it falls inside a character
    // (half a surrogate pair) or past the end.
    bool walk_to(std::size_t unit);

    // The log byte reached.
    std::size_t byte() const { return base_ + p_; }

private:
    std::string_view bytes_;
    std::size_t base_;
    std::size_t p_ = 0;
    std::size_t units_ = 0;
};

} // namespace dso::log_text
