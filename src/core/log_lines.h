// SPDX-License-Identifier: MIT
#pragma once

// Where the receive log's text box starts each line it shows, over the whole log. The box wraps
// the log as one text at its width and font; this index knows those line starts without holding
// the text twice: it keeps the start of about every `spacing`-th line and walks the text between
// two of them when asked. An append is taken in by walking only the new text (and the last line
// or two before it); an edit by walking from a little before it until the lines meet the old
// ones again.
//
// The index knows no fonts: the box gives it a line_measure, the advances of the digits and the
// blank for the log's usual text, and a call that lays out any other text the way the box does.

#include "receive_log.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace dso {

struct line_measure {
    // Lines of digits and blanks are measured by adding these advances ('0' to '9', then the
    // blank), in 1/64 px, when the font lays them out no other way (the box checks that).
    bool digits_usable = false;
    std::array<std::int64_t, 11> advance{};
    std::int64_t width = 0;  // the width of a line, 1/64 px
    // Lays out `text` (log bytes starting at a line start, no line break inside) as the box
    // lays out a paragraph, and appends the byte offsets in `text` where its lines after the
    // first start, ascending.
    std::function<void(std::string_view text, std::vector<std::size_t>& starts)> wrap;
};

class line_index {
public:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    explicit line_index(const receive_log_detail::pieces& text, std::size_t spacing = 32);

    // A new width or font: every line is found again.
    void set_measure(line_measure m);
    const line_measure& measure() const { return measure_; }

    // The text grew at its end from indexed_size() to its size now. With max_bytes, at most
    // about that much of the new text is taken in, up to a line start (indexed_size() says
    // how far); the rest with the next call.
    void appended(std::size_t max_bytes = npos);
    // Bytes [pos, pos + removed) of the text became `added` bytes.
    void replaced(std::size_t pos, std::size_t removed, std::size_t added);
    // The text is another one (a clear): indexed from the start.
    void reset();

    // An edit whose lines did not meet the old ones again within edit_walk_lines leaves the
    // lines after that to be found again: `lines` more of them; true while some are left.
    // Until then the old lines stand there, moved with the text.
    bool repair(std::size_t lines);
    bool repairing() const { return !repairs_.empty(); }
    static constexpr std::size_t edit_walk_lines = 20000;

    std::size_t indexed_size() const { return size_; }
    std::uint64_t line_count() const;
    // The first byte of line `line` (clamped to the last line).
    std::size_t line_start(std::uint64_t line) const;
    // The line holding byte `byte`; a byte where a line starts belongs to that line, the end of
    // the text to the last line.
    std::uint64_t line_of(std::size_t byte) const;
    // Where the line after the one starting at `start` starts, or npos for the last line.
    std::size_t next_start(std::size_t start) const;
    // The end of the line's text: where the next line starts, less the line break that ends
    // it, or the end of the text.
    std::size_t text_end(std::size_t start) const;

    // Column (UTF-16 units, as the box counts them) of byte `byte` in the line starting at
    // `start`, and the byte of a column (clamped to the line's text); both step whole
    // characters.
    std::size_t column_of(std::size_t start, std::size_t byte) const;
    std::size_t byte_at_column(std::size_t start, std::size_t column) const;

    // The character boundary before and after `byte` (the text's start and end stay).
    std::size_t char_before(std::size_t byte) const;
    std::size_t char_after(std::size_t byte) const;

    std::size_t memory_bytes() const { return samples_.capacity() * sizeof(entry) + tail_.capacity() * sizeof(entry); }

private:
    struct entry {
        std::uint64_t line;
        std::size_t byte;
    };
    enum class fast { found, last, unknown };

    fast fast_next(std::size_t start, std::size_t& next) const;
    std::size_t slow_next(std::size_t start) const;
    // The nearest known line start at or before `byte` / line `line`.
    entry known_at_byte(std::size_t byte) const;
    entry known_at_line(std::uint64_t line) const;
    void add_start(std::uint64_t line, std::size_t byte);
    enum class walk { ended, stopped, paused };
    void scan_to_end(entry from, std::size_t stop_at = npos);
    walk run_digits(std::uint64_t& n, std::size_t& s, std::size_t stop_at);
    void splice(std::size_t j, std::size_t pos, std::size_t removed, std::size_t added, std::size_t limit);
    void drop_after(entry from);

    const receive_log_detail::pieces& text_;
    std::size_t spacing_;
    line_measure measure_;
    std::vector<entry> samples_;  // samples_[0] is line 0 at byte 0
    std::vector<entry> tail_;     // every line start after the last sample
    std::size_t size_ = 0;
    std::array<bool, 256> digit_{};                 // '0' to '9'
    std::array<std::int64_t, 256> digit_advance_{};  // their advances, 0 for any other byte
    // Samples after which the lines are the old ones, moved, until walked again; ascending.
    std::vector<std::size_t> repairs_;

    // The lines the wrap call found in its last text, for the lines after the first.
    mutable std::vector<std::size_t> wrapped_;  // absolute starts; [0] the text's start
    mutable std::size_t wrapped_end_ = npos;    // the next line's start after the last, if known
    mutable bool wrapped_last_known_ = false;
};

} // namespace dso
