// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace dso {

namespace receive_log_detail {

struct value_entry {
    char chars[4];
    std::uint8_t len;
};

constexpr std::array<value_entry, 256> make_value_texts()
{
    std::array<value_entry, 256> t{};
    for (int v = 0; v < 256; ++v) {
        auto& e = t[static_cast<std::size_t>(v)];
        std::size_t n = 0;
        if (v >= 100)
            e.chars[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10)
            e.chars[n++] = static_cast<char>('0' + v / 10 % 10);
        e.chars[n++] = static_cast<char>('0' + v % 10);
        e.chars[n++] = ' ';
        e.len = static_cast<std::uint8_t>(n);
    }
    return t;
}

// "0 " .. "255 ", padded to 4 chars so each copies as one word.
inline constexpr std::array<value_entry, 256> value_texts = make_value_texts();

} // namespace receive_log_detail

// The log's text as it was at one moment. Later appends, edits and clears of the log never
// change what it holds, so it may be read on another thread (a save) while the log goes on.
class log_snapshot {
public:
    log_snapshot() = default;
    explicit log_snapshot(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

    std::size_t size() const { return text_ ? text_->size() : 0; }

    // f(std::string_view) for each piece in order, while it returns true.
    template <class F>
    void for_each_piece(F&& f) const
    {
        if (text_ && !text_->empty())
            (void)f(std::string_view(*text_));
    }

private:
    std::shared_ptr<const std::string> text_;
};

// The receive log: every value since start-up or the last clear, as one text with no line
// breaks of its own. The whole text is kept here (UTF-8, line breaks the user typed stored as
// CR LF, exactly as a save writes them); the text box only shows a recent part of it.
class receive_log {
public:
    const std::string& text() const { return text_; }
    std::size_t size() const { return text_.size(); }

    // The whole text as consecutive pieces, in order: f(std::string_view) for each, while it
    // returns true. Readers that stream the log (a save) go through here.
    template <class F>
    void for_each_piece(F&& f) const
    {
        if (!text_.empty())
            (void)f(std::string_view(text_));
    }

    // The text as it is now, for a reader that outlives this moment.
    log_snapshot snapshot() const { return log_snapshot(std::make_shared<const std::string>(text_)); }

    // The text of one value and its blank ("0 " .. "255 ") written to out, which must hold 4
    // chars; returns its length (2 to 4).
    static std::size_t value_text(std::uint8_t v, char* out)
    {
        const auto& e = receive_log_detail::value_texts[v];
        std::memcpy(out, e.chars, 4);
        return e.len;
    }

    // One received value and its blank: the hot path, O(1) amortised.
    void append_value(std::uint8_t v)
    {
        char buf[4];
        const std::size_t n = value_text(v, buf);
        if (text_.size() + n > text_.capacity())
            make_room(n);
        text_.append(buf, n);
    }

    // Many values at once, in order; the same text as append_value for each, with one append
    // per few thousand values instead of one per value.
    void append_values(const std::uint8_t* v, std::size_t n)
    {
        constexpr std::size_t chunk = 1024;
        char buf[chunk * 4];
        while (n > 0) {
            const std::size_t take = n < chunk ? n : chunk;
            char* p = buf;
            for (std::size_t i = 0; i < take; ++i)
                p += value_text(v[i], p);
            const auto len = static_cast<std::size_t>(p - buf);
            if (text_.size() + len > text_.capacity())
                make_room(len);
            text_.append(buf, len);
            v += take;
            n -= take;
        }
    }

    // The menu command: the text becomes a single blank, not empty.
    void clear()
    {
        text_.assign(1, ' ');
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
    // A string that doubles copies all of itself, which holds the window for tens of ms once
    // the log is tens of MB. Past 1 MB the log reserves far ahead instead: the kernel backs a
    // large allocation with memory only where text is written, so memory still follows the
    // text, and 10^7 values (36 MB) are taken without a single copy.
    void make_room(std::size_t more)
    {
        constexpr std::size_t small = std::size_t{1} << 20;
        constexpr std::size_t first = std::size_t{64} << 20;
        const std::size_t need = text_.size() + more;
        if (need < small)
            return;  // a small log grows as any string does
        text_.reserve(need < first ? first : need * 4);
    }

    std::string text_;
    std::uint64_t resets_ = 0;
};

} // namespace dso
