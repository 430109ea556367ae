// SPDX-License-Identifier: MIT
#include "log_text.h"

namespace dso::log_text {

namespace {

// True for the bytes that next() would turn into one unit of the same value, so the loops below
// can skip the call. CR and LF are left out because a CR LF pair must count as one break.
bool plain_ascii(unsigned char c)
{
    return c < 0x80 && c != '\r' && c != '\n';
}

void append_char(std::u16string& out, char32_t cp)
{
    // Beyond U+FFFF a character needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

} // namespace

std::size_t units(std::string_view bytes)
{
    std::size_t n = 0;
    const unsigned char* p = bytes_of(bytes);
    const unsigned char* const end = p + bytes.size();
    while (p != end) {
        if (plain_ascii(*p)) {
            ++p;
            ++n;
            continue;
        }
        const box_char ch = next(p, end);
        p += ch.bytes;
        n += ch.units;
    }
    return n;
}

void append_text(std::u16string& out, std::string_view bytes, char16_t break_as)
{
    // Enough for the whole text: no character takes more units than bytes, as even a four-byte one
    // becomes two units.
    out.reserve(out.size() + bytes.size());
    const unsigned char* p = bytes_of(bytes);
    const unsigned char* const end = p + bytes.size();
    while (p != end) {
        if (plain_ascii(*p)) {
            out.push_back(static_cast<char16_t>(*p++));
            continue;
        }
        const box_char ch = next(p, end);
        p += ch.bytes;
        if (ch.cp == line_break)
            out.push_back(break_as);
        else
            append_char(out, ch.cp);
    }
}

std::string log_bytes(std::u16string_view box)
{
    std::string out;
    out.reserve(box.size());
    for (std::size_t i = 0; i < box.size(); ++i) {
        const char16_t c = box[i];
        if (c < 0x80 && c != u'\r' && c != u'\n') {
            out.push_back(static_cast<char>(c));
        } else if (c == paragraph_separator || c == u'\u2028' || c == u'\n' || c == u'\r') {
            out += "\r\n";
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < box.size() && box[i + 1] >= 0xDC00 && box[i + 1] <= 0xDFFF) {
            // The reverse of append_char: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            append_utf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(box[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            append_utf8(out, replacement);  // half a pair: no character of its own
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

bool walker::walk_to(std::size_t unit)
{
    const unsigned char* const b = bytes_of(bytes_);
    // p_ and units_ stay where the last call left them, so rising positions cost a single pass
    // over the bytes.
    while (units_ < unit) {
        if (p_ >= bytes_.size())
            return false;
        const box_char ch = next(b + p_, b + bytes_.size());
        p_ += ch.bytes;
        units_ += ch.units;
    }
    // A surrogate pair adds two units at once, so a position between its halves is overshot and
    // the walker stands after the character.
    return units_ == unit;
}

} // namespace dso::log_text
