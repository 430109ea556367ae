// SPDX-License-Identifier: MIT
#include "log_lines.h"

#include "log_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

namespace dso {

line_index::line_index(const receive_log_detail::pieces& text, std::size_t spacing)
    : text_(text), spacing_(std::max<std::size_t>(spacing, 2))
{
    reset();
}

void line_index::set_measure(line_measure m)
{
    measure_ = std::move(m);
    digit_.fill(false);
    digit_advance_.fill(0);
    for (unsigned c = '0'; c <= '9'; ++c) {
        digit_[c] = true;
        digit_advance_[c] = measure_.advance[c - '0'];
    }
    reset();
}

void line_index::reset()
{
    wrapped_.clear();
    repairs_.clear();
    samples_.assign(1, entry{0, 0});
    tail_.clear();
    scan_to_end(samples_.front());
}

std::uint64_t line_index::line_count() const
{
    return (tail_.empty() ? samples_.back() : tail_.back()).line + 1;
}

void line_index::add_start(std::uint64_t line, std::size_t byte)
{
    if (line - samples_.back().line >= spacing_) {
        samples_.push_back({line, byte});
        tail_.clear();
    } else {
        tail_.push_back({line, byte});
    }
}

void line_index::drop_after(entry from)
{
    while (samples_.back().line > from.line)
        samples_.pop_back();
    while (!tail_.empty() && tail_.back().line > from.line)
        tail_.pop_back();
}

void line_index::scan_to_end(entry from, std::size_t stop_at)
{
    std::size_t s = from.byte;
    std::uint64_t n = from.line;
    for (;;) {
        if (measure_.digits_usable) {
            const walk w = run_digits(n, s, stop_at);
            if (w == walk::ended)
                break;
            if (w == walk::paused) {
                size_ = s;  // indexed up to the line start it stopped at
                return;
            }
        }
        const std::size_t nx = next_start(s);
        if (nx == npos)
            break;
        add_start(++n, nx);
        s = nx;
        if (nx >= stop_at) {
            size_ = s;
            return;
        }
    }
    size_ = text_.size();
}

// fast_next for line after line in one pass over the text, as an append of a stream needs:
// from the line start s (line n) on, every line start found is added. Ended at the end of the
// text; stopped, with s and n at the line start where it stopped, at text it cannot measure;
// paused there at the first line start at or past stop_at.
line_index::walk line_index::run_digits(std::uint64_t& n, std::size_t& s, std::size_t stop_at)
{
    const auto& a = measure_.advance;
    const std::int64_t w = measure_.width;
    std::int64_t line = 0;    // up to the end of the line's last value
    std::int64_t blanks = 0;  // the blanks since
    std::int64_t value = 0;   // the value under way
    bool in_value = false;
    bool has_value = false;
    bool cr = false;
    std::size_t token = 0;
    std::size_t p = s;
    bool stopped = false;
    bool paused = false;
    auto new_line = [&](std::size_t at) {
        add_start(++n, at);
        s = at;
        line = blanks = 0;
        has_value = false;
        paused = at >= stop_at;
    };
    // Where a value goes is known once it has ended: it only grows until then.
    auto end_value = [&] {
        in_value = false;
        if (line + blanks + value <= w) {
            line += blanks + value;
        } else {
            if (!has_value || value > w) {
                // A value wider than a line: the layout breaks it inside.
                if (has_value)
                    new_line(token);
                stopped = true;
                return false;
            }
            new_line(token);
            line = value;
        }
        blanks = 0;
        has_value = true;
        return true;
    };
    text_.for_each(s, text_.size() - s, [&](std::string_view piece) {
        const auto* b = reinterpret_cast<const unsigned char*>(piece.data());
        const auto* const end = b + piece.size();
        for (; b < end; ++b, ++p) {
            if (paused)
                return false;
            // The usual "0 " to "255 ": one value and its blank at a time, with no branch on
            // its length, which the stream's values make hard to guess.
            while (!in_value && !cr && end - b >= 4) {
                std::uint32_t v;
                std::memcpy(&v, b, 4);
                const std::uint32_t x = v ^ 0x20202020u;
                const std::uint32_t z = (x - 0x01010101u) & ~x & 0x80808080u;
                const unsigned k = z ? static_cast<unsigned>(std::countr_zero(z)) >> 3 : 0;
                const unsigned c0 = b[0], c1 = b[1], c2 = b[2];
                const bool ok = (k != 0) & digit_[c0] & ((k < 2) | digit_[c1]) & ((k < 3) | digit_[c2]);
                if (!ok)
                    break;
                const std::int64_t val = digit_advance_[c0] + digit_advance_[c1]
                    + (digit_advance_[c2] & -static_cast<std::int64_t>(k > 2));
                if (line + blanks + val > w) {
                    if (!has_value || val > w)
                        break;  // the byte by byte walk says what then
                    new_line(p);
                    line = val;
                    if (paused)
                        return false;
                } else {
                    line += blanks + val;
                }
                blanks = a[10];
                has_value = true;
                b += k + 1;
                p += k + 1;
            }
            if (b == end)
                break;
            const unsigned c = *b;
            if (c - '0' < 10u) {
                if (!in_value) {
                    if (cr) {
                        cr = false;
                        new_line(p);
                    }
                    in_value = true;
                    token = p;
                    value = 0;
                }
                value += a[c - '0'];
                continue;
            }
            if (cr) {
                cr = false;
                if (c == '\n') {
                    new_line(p + 1);
                    continue;
                }
                new_line(p);
            }
            if (in_value && !end_value())
                return false;
            if (c == ' ') {
                blanks += a[10];
            } else if (c == '\r') {
                cr = true;
            } else if (c == '\n') {
                new_line(p + 1);
            } else {
                stopped = true;
                return false;
            }
        }
        return true;
    });
    if (paused)
        return walk::paused;
    if (stopped)
        return walk::stopped;
    if (in_value && !end_value())
        return walk::stopped;
    if (cr)
        new_line(p);  // a CR at the end of the text
    return walk::ended;
}

void line_index::appended(std::size_t max_bytes)
{
    wrapped_.clear();
    if (text_.size() < size_) {
        reset();
        return;
    }
    // The last line may take the new text, and where the one before it ends may depend on the
    // value cut off at the old end: both are walked again.
    entry from;
    if (tail_.size() >= 2)
        from = tail_[tail_.size() - 2];
    else if (tail_.size() == 1 || samples_.size() < 2)
        from = samples_.back();
    else
        from = samples_[samples_.size() - 2];
    drop_after(from);
    std::erase_if(repairs_, [&](std::size_t r) { return r >= from.byte; });
    scan_to_end(from, max_bytes < text_.size() - size_ ? size_ + max_bytes : npos);
}

void line_index::replaced(std::size_t pos, std::size_t removed, std::size_t added)
{
    wrapped_.clear();
    if (pos > size_ || removed > size_ - pos || text_.size() != size_ - removed + added) {
        reset();
        return;
    }
    // From two samples before the edit: where the line before it ends depends on the value at
    // its start, which the edit may have changed.
    auto it = std::lower_bound(samples_.begin(), samples_.end(), pos,
                               [](const entry& e, std::size_t p) { return e.byte < p; });
    auto j = static_cast<std::size_t>(it - samples_.begin());
    j = j >= 2 ? j - 2 : 0;
    // Repair points after the edit move with the text; those inside it go, as the walk
    // passes them.
    std::vector<std::size_t> kept;
    for (std::size_t r : repairs_) {
        if (r <= samples_[j].byte)
            kept.push_back(r);
        else if (r >= pos + removed)
            kept.push_back(r - removed + added);
    }
    repairs_ = std::move(kept);
    splice(j, pos, removed, added, edit_walk_lines);
}

bool line_index::repair(std::size_t lines)
{
    if (repairs_.empty())
        return false;
    wrapped_.clear();
    const std::size_t from = repairs_.front();
    auto it = std::lower_bound(samples_.begin(), samples_.end(), from,
                               [](const entry& e, std::size_t b) { return e.byte < b; });
    if (it == samples_.end() || it->byte != from) {
        repairs_.erase(repairs_.begin());  // cannot happen: every repair point is a sample
        return !repairs_.empty();
    }
    splice(static_cast<std::size_t>(it - samples_.begin()), from, 0, 0, lines);
    return !repairs_.empty();
}

// Walks the lines from samples_[j] on over the text as it is now, where bytes
// [pos, pos + removed) of the text the entries after it were made for became `added` bytes,
// until a line starts where one started before, past the change: from there on the entries
// are as they were, moved. After `limit` lines with no such meeting, the old entries are
// kept, moved, and the walk goes on later from where it stopped (repair()), which is one of
// the samples.
void line_index::splice(std::size_t j, std::size_t pos, std::size_t removed, std::size_t added, std::size_t limit)
{
    const entry from = samples_[j];
    std::vector<entry> old(samples_.begin() + static_cast<std::ptrdiff_t>(j) + 1, samples_.end());
    const std::size_t old_samples = old.size();
    old.insert(old.end(), tail_.begin(), tail_.end());
    samples_.resize(j + 1);
    tail_.clear();

    const std::size_t old_end = pos + removed;
    auto moved = [&](std::size_t b) { return b - removed + added; };
    // The old entries from k on, their lines shifted; the repair points the walk passed go.
    auto keep_from = [&](std::size_t k, std::int64_t shift, std::size_t walked_to) {
        auto at = [&](std::size_t i) {
            return entry{static_cast<std::uint64_t>(static_cast<std::int64_t>(old[i].line) + shift), moved(old[i].byte)};
        };
        if (k < old_samples) {
            tail_.clear();
            for (std::size_t i = k; i < old_samples; ++i)
                samples_.push_back(at(i));
            k = old_samples;
        }
        for (std::size_t i = k; i < old.size(); ++i)
            tail_.push_back(at(i));
        std::erase_if(repairs_, [&](std::size_t r) { return r >= from.byte && r < walked_to; });
    };
    std::size_t k = 0;
    std::size_t s = from.byte;
    std::uint64_t n = from.line;
    std::size_t walked = 0;
    for (std::size_t nx = next_start(s); nx != npos; nx = next_start(s)) {
        ++n;
        while (k < old.size() && (old[k].byte < old_end || moved(old[k].byte) < nx))
            ++k;
        if (k < old.size() && moved(old[k].byte) == nx) {
            keep_from(k, static_cast<std::int64_t>(n) - static_cast<std::int64_t>(old[k].line), nx);
            size_ = text_.size();
            return;
        }
        add_start(n, nx);
        s = nx;
        if (++walked >= limit && k < old.size()) {
            // Lines that keep missing the old ones (a long run of equal values): the rest is
            // walked later, a slice at a time; meanwhile the old lines stand after this one.
            if (!tail_.empty()) {
                samples_.push_back(tail_.back());
                tail_.clear();
            }
            keep_from(k, static_cast<std::int64_t>(n + 1) - static_cast<std::int64_t>(old[k].line), nx + 1);
            repairs_.insert(std::lower_bound(repairs_.begin(), repairs_.end(), nx), nx);
            size_ = text_.size();
            return;
        }
    }
    std::erase_if(repairs_, [&](std::size_t r) { return r >= from.byte; });
    size_ = text_.size();
}

line_index::entry line_index::known_at_byte(std::size_t byte) const
{
    auto before = [](std::size_t b, const entry& e) { return b < e.byte; };
    if (!tail_.empty() && tail_.front().byte <= byte)
        return *(std::upper_bound(tail_.begin(), tail_.end(), byte, before) - 1);
    return *(std::upper_bound(samples_.begin(), samples_.end(), byte, before) - 1);
}

line_index::entry line_index::known_at_line(std::uint64_t line) const
{
    auto before = [](std::uint64_t l, const entry& e) { return l < e.line; };
    if (!tail_.empty() && tail_.front().line <= line)
        return *(std::upper_bound(tail_.begin(), tail_.end(), line, before) - 1);
    return *(std::upper_bound(samples_.begin(), samples_.end(), line, before) - 1);
}

std::size_t line_index::line_start(std::uint64_t line) const
{
    const entry e = known_at_line(line);
    std::size_t s = e.byte;
    for (std::uint64_t n = e.line; n < line; ++n) {
        const std::size_t nx = next_start(s);
        if (nx == npos)
            break;
        s = nx;
    }
    return s;
}

std::uint64_t line_index::line_of(std::size_t byte) const
{
    const entry e = known_at_byte(byte);
    std::size_t s = e.byte;
    std::uint64_t n = e.line;
    for (std::size_t nx = next_start(s); nx != npos && nx <= byte; nx = next_start(s)) {
        s = nx;
        ++n;
    }
    return n;
}

std::size_t line_index::next_start(std::size_t start) const
{
    if (start >= text_.size())
        return npos;
    if (measure_.digits_usable) {
        std::size_t next = npos;
        switch (fast_next(start, next)) {
        case fast::found:
            return next;
        case fast::last:
            return npos;
        case fast::unknown:
            break;
        }
    }
    if (!measure_.wrap) {
        // Nothing to wrap at yet (no width): lines end at line breaks only.
        std::size_t p = start;
        std::size_t next = npos;
        bool cr = false;
        text_.for_each(start, text_.size() - start, [&](std::string_view s) {
            for (const char c : s) {
                if (cr) {
                    next = c == '\n' ? p + 1 : p;
                    return false;
                }
                if (c == '\n') {
                    next = p + 1;
                    return false;
                }
                cr = c == '\r';
                ++p;
            }
            return true;
        });
        return next == npos && cr ? p : next;
    }
    return slow_next(start);
}

// A line of digits and blanks, as the layout breaks it: a line takes whole values while they
// fit, and the blanks after its last value hang past its end. Unknown for any other text, and
// for a value wider than a line, which the layout breaks inside.
line_index::fast line_index::fast_next(std::size_t start, std::size_t& next) const
{
    const auto& a = measure_.advance;
    const std::int64_t w = measure_.width;
    std::int64_t line = 0;    // up to the end of the line's last value
    std::int64_t blanks = 0;  // the blanks since
    std::int64_t value = 0;   // the value under way
    bool in_value = false;
    bool has_value = false;
    bool cr = false;
    std::size_t token = 0;
    std::size_t p = start;
    fast result = fast::last;
    bool decided = false;
    auto decide = [&](fast r) {
        result = r;
        decided = true;
        return false;
    };
    text_.for_each(start, text_.size() - start, [&](std::string_view s) {
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if (cr) {
                next = c == '\n' ? p + 1 : p;
                return decide(fast::found);
            }
            if (c == ' ') {
                if (in_value) {
                    line += blanks + value;
                    blanks = 0;
                    has_value = true;
                    in_value = false;
                }
                blanks += a[10];
            } else if (c >= '0' && c <= '9') {
                if (!in_value) {
                    in_value = true;
                    token = p;
                    value = 0;
                }
                value += a[c - '0'];
                if (has_value && line + blanks + value > w) {
                    next = token;
                    return decide(fast::found);
                }
                if (!has_value && blanks + value > w)
                    return decide(fast::unknown);
            } else if (c == '\n') {
                next = p + 1;
                return decide(fast::found);
            } else if (c == '\r') {
                cr = true;
            } else {
                return decide(fast::unknown);
            }
            ++p;
        }
        return true;
    });
    if (!decided && cr) {
        next = p;  // a CR at the end of the text
        return fast::found;
    }
    return result;
}

// Any other line: the box lays out the text from the line's start to the end of its paragraph,
// or a window of it, whose lines but the last are kept for the next calls.
std::size_t line_index::slow_next(std::size_t start) const
{
    if (!wrapped_.empty()) {
        const auto it = std::lower_bound(wrapped_.begin(), wrapped_.end(), start);
        if (it != wrapped_.end() && *it == start) {
            if (it + 1 != wrapped_.end())
                return *(it + 1);
            if (wrapped_last_known_)
                return wrapped_end_;
        }
    }
    const std::size_t avail = text_.size() - start;
    std::vector<std::size_t> starts;
    for (std::size_t want = 2048;; want *= 4) {
        std::string window = text_.copy(start, std::min(avail, want));
        const std::size_t brk = window.find_first_of("\r\n");
        std::size_t after = npos;
        bool cut = false;
        if (brk != std::string::npos) {
            std::size_t len = 1;
            if (window[brk] == '\r') {
                const std::size_t lf = start + brk + 1;
                if (lf < text_.size() && (brk + 1 < window.size() ? window[brk + 1] : text_.copy(lf, 1)[0]) == '\n')
                    len = 2;
            }
            after = start + brk + len;
            window.resize(brk);
        } else if (window.size() < avail) {
            cut = true;
        }
        starts.clear();
        if (measure_.wrap && !window.empty())
            measure_.wrap(window, starts);
        if (cut && starts.size() < 2 && want < avail)
            continue;
        wrapped_.assign(1, start);
        for (std::size_t s : starts)
            wrapped_.push_back(start + s);
        // Of a window cut short, the last line may be longer than it shows.
        wrapped_last_known_ = !cut;
        if (cut && wrapped_.size() > 2)
            wrapped_.pop_back();
        wrapped_end_ = after;
        return wrapped_.size() > 1 ? wrapped_[1] : after;
    }
}

std::size_t line_index::text_end(std::size_t start) const
{
    const std::size_t nx = next_start(start);
    if (nx == npos)
        return text_.size();
    const std::string before = text_.copy(nx >= 2 ? nx - 2 : 0, nx >= 2 ? 2 : nx);
    if (before.ends_with("\r\n"))
        return nx - 2;
    if (before.ends_with('\n') || before.ends_with('\r'))
        return nx - 1;
    return nx;
}

std::size_t line_index::column_of(std::size_t start, std::size_t byte) const
{
    if (byte <= start)
        return 0;
    // The characters that end at or before `byte`: one it falls inside does not count.
    const std::string bytes = text_.copy(start, byte - start + 4);
    const unsigned char* const b = log_text::bytes_of(bytes);
    const std::size_t stop = std::min(byte - start, bytes.size());
    std::size_t i = 0;
    std::size_t units = 0;
    while (i < stop) {
        const log_text::box_char c = log_text::next(b + i, b + bytes.size());
        if (i + c.bytes > stop)
            break;
        i += c.bytes;
        units += c.units;
    }
    return units;
}

std::size_t line_index::byte_at_column(std::size_t start, std::size_t column) const
{
    const std::size_t stop = text_end(start);
    const std::string bytes = text_.copy(start, stop - start);
    const unsigned char* const b = log_text::bytes_of(bytes);
    std::size_t i = 0;
    std::size_t units = 0;
    while (i < bytes.size()) {
        const log_text::box_char c = log_text::next(b + i, b + bytes.size());
        if (units + c.units > column)
            break;
        units += c.units;
        i += c.bytes;
    }
    return start + i;
}

std::size_t line_index::char_before(std::size_t byte) const
{
    if (byte == 0)
        return 0;
    byte = std::min(byte, text_.size());
    const std::size_t start = line_start(line_of(byte - 1));
    const std::string bytes = text_.copy(start, byte - start);
    const unsigned char* const b = log_text::bytes_of(bytes);
    std::size_t i = 0;
    std::size_t last = 0;
    while (i < bytes.size()) {
        last = i;
        i += log_text::next(b + i, b + bytes.size()).bytes;
    }
    return start + last;
}

std::size_t line_index::char_after(std::size_t byte) const
{
    if (byte >= text_.size())
        return text_.size();
    const std::string bytes = text_.copy(byte, 4);
    return byte + log_text::next(log_text::bytes_of(bytes), log_text::bytes_of(bytes) + bytes.size()).bytes;
}

} // namespace dso
