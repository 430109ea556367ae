#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dso {

// The receive log: every value since start-up or the last clear, as one text with no line
// breaks of its own. The whole text is kept here (UTF-8, line breaks the user typed stored as
// CR LF, exactly as a save writes them); the text box only shows a recent part of it.
class receive_log {
public:
    const std::string& text() const { return text_; }

    // One received value and its blank: the hot path, O(1) amortised.
    void append_value(std::uint8_t v)
    {
        char buf[4];
        char* p = buf;
        if (v >= 100)
            *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10)
            *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
        *p++ = ' ';
        text_.append(buf, static_cast<std::size_t>(p - buf));
    }

    // The menu command: the text becomes a single blank, not empty.
    void clear()
    {
        text_.assign(" ");
        ++resets_;
    }

    // A user's edit in the text box: bytes [pos, pos + len) become `with`.
    void replace(std::size_t pos, std::size_t len, std::string_view with)
    {
        text_.replace(pos, len, with);
    }

    // Replaces the whole text (tests, a future load of a log).
    void assign(std::string_view t)
    {
        text_.assign(t);
        ++resets_;
    }

    // Counts wholesale changes, so a view can tell an append from a new text.
    std::uint64_t resets() const { return resets_; }

private:
    std::string text_;
    std::uint64_t resets_ = 0;
};

} // namespace dso
