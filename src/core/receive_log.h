// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// One run of the text: the first `len` bytes of a chunk, which starts at byte `start` of the
// whole text. A chunk's bytes never move and, once inside some piece's `len`, never change:
// an edit writes new chunks and a clear lets go of the old ones, which live on for as long as
// a snapshot holds them.
struct piece {
    std::shared_ptr<const char> chunk;
    std::size_t start = 0;
    std::size_t len = 0;
};

class pieces {
public:
    std::size_t size() const { return size_; }

    template <class F>
    void for_each(F&& f) const
    {
        for (const piece& p : list_)
            if (p.len > 0 && !f(std::string_view(p.chunk.get(), p.len)))
                return;
    }

    // f for the parts of the pieces that hold bytes [pos, pos + len), in order, while it
    // returns true. A range reaching past the end stops at the end.
    template <class F>
    void for_each(std::size_t pos, std::size_t len, F&& f) const
    {
        if (pos >= size_)
            return;
        if (len > size_ - pos)
            len = size_ - pos;
        for (std::size_t i = index_of(pos); len > 0 && i < list_.size(); ++i) {
            const piece& p = list_[i];
            const std::size_t off = pos - p.start;
            const std::size_t n = p.len - off < len ? p.len - off : len;
            if (n > 0 && !f(std::string_view(p.chunk.get() + off, n)))
                return;
            pos += n;
            len -= n;
        }
    }

    // Bytes [pos, pos + len) as one string (cut at the end).
    std::string copy(std::size_t pos, std::size_t len) const;
    // The whole text as one string: a copying helper for tests and small logs.
    std::string text() const { return copy(0, size_); }

protected:
    // The piece that holds byte pos (pos < size_).
    std::size_t index_of(std::size_t pos) const;

    std::vector<piece> list_;
    std::size_t size_ = 0;
};

} // namespace receive_log_detail

// The log's text as it was at one moment. Later appends, edits and clears of the log never
// change what it holds, so it may be read on another thread (a save) while the log goes on.
// It shares the log's chunks rather than copying the text.
class log_snapshot : public receive_log_detail::pieces {
public:
    log_snapshot() = default;

    // f(std::string_view) for each piece in order, while it returns true.
    template <class F>
    void for_each_piece(F&& f) const
    {
        for_each(std::forward<F>(f));
    }

private:
    friend class receive_log;
};

// The receive log: every value since start-up or the last clear, as one text with no line
// breaks of its own (UTF-8, line breaks the user typed stored as CR LF, exactly as a save
// writes them); the text box is a window onto all of it.
//
// The text is kept in chunks of chunk_bytes that never move: appending writes into the last
// one and takes a new one when it is full, so no append ever copies earlier text, and memory
// follows the text's length. An edit writes only the chunks it touches, as new chunks, so a
// snapshot taken before it keeps seeing the old text.
//
// When a new chunk cannot be had, or only by leaving the rest of the program too little room,
// the log keeps everything it holds and takes no more values until it is cleared:
// out_of_memory() says so, values_dropped() counts what was not kept.
class receive_log : public receive_log_detail::pieces {
public:
    static constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

    receive_log() = default;
    ~receive_log();
    receive_log(const receive_log&) = delete;
    receive_log& operator=(const receive_log&) = delete;

    // The whole text as consecutive pieces, in order: f(std::string_view) for each, while it
    // returns true.
    template <class F>
    void for_each_piece(F&& f) const
    {
        for_each(std::forward<F>(f));
    }
    // The same for bytes [pos, pos + len) only.
    template <class F>
    void for_each_piece(std::size_t pos, std::size_t len, F&& f) const
    {
        for_each(pos, len, std::forward<F>(f));
    }

    // The text as it is now, for a reader that outlives this moment, on any thread. Copies only
    // the list of chunks; throws std::bad_alloc if even that cannot be had.
    log_snapshot snapshot() const;

    // The text of one value and its blank ("0 " .. "255 ") written to out, which must hold 4
    // chars; returns its length (2 to 4).
    static std::size_t value_text(std::uint8_t v, char* out)
    {
        const auto& e = receive_log_detail::value_texts[v];
        std::memcpy(out, e.chars, 4);
        return e.len;
    }

    // One received value and its blank: the hot path.
    void append_value(std::uint8_t v)
    {
        if (lim_ - cur_ < 4 && !next_chunk()) {
            ++dropped_;
            return;
        }
        const std::size_t n = value_text(v, cur_);
        cur_ += n;
        size_ += n;
        list_.back().len += n;
    }

    // Many values at once, in order; the same text as append_value for each.
    void append_values(const std::uint8_t* v, std::size_t n)
    {
        while (n > 0) {
            // Values that surely fit in the chunk: each takes at most 4 bytes.
            std::size_t room = static_cast<std::size_t>(lim_ - cur_) / 4;
            if (room == 0) {
                if (!next_chunk()) {
                    dropped_ += n;
                    return;
                }
                continue;
            }
            const std::size_t take = room < n ? room : n;
            char* p = cur_;
            for (std::size_t i = 0; i < take; ++i)
                p += value_text(v[i], p);
            const auto added = static_cast<std::size_t>(p - cur_);
            cur_ = p;
            size_ += added;
            list_.back().len += added;
            v += take;
            n -= take;
        }
    }

    // The menu command: the text becomes a single blank, not empty. Lets go of every chunk
    // no snapshot holds, and takes values again after running out of memory.
    void clear();

    // A user's edit in the text box: bytes [pos, pos + len) become `with` (cut at the end).
    // False, with the text unchanged, when the memory for it cannot be had.
    bool replace(std::size_t pos, std::size_t len, std::string_view with);

    // Replaces the whole text (tests, a future load of a log). False, with the text
    // unchanged, when the memory for it cannot be had.
    bool assign(std::string_view t);

    // Counts wholesale changes, so a view can tell an append from a new text.
    std::uint64_t resets() const { return resets_; }

    // Memory ran short since the last clear: an append or an edit could not be kept.
    bool out_of_memory() const { return out_of_memory_; }
    // Values received while out of memory, and so not in the text.
    std::uint64_t values_dropped() const { return dropped_; }
    // The chunks the text holds, whether or not every page of them is in use yet.
    std::size_t memory_bytes() const { return list_.size() * chunk_bytes + list_.capacity() * sizeof(list_[0]); }

private:
    bool next_chunk();
    // Pieces holding `parts` one after another, packed into new chunks starting at byte
    // `start`; throws std::bad_alloc.
    static std::vector<receive_log_detail::piece> build(std::size_t start, std::initializer_list<std::string_view> parts,
                                                        bool keep_headroom = true);
    // Appends go on in the last piece's chunk only when this log wrote it and owns its rest.
    void take_tail(bool fresh);
    // Lets go of pieces a clear or an assign replaced.
    void release(std::vector<receive_log_detail::piece>&& old);

    char* cur_ = nullptr;  // where the next append writes, in the last chunk
    char* lim_ = nullptr;  // the end of that chunk
    std::uint64_t resets_ = 0;
    std::uint64_t dropped_ = 0;
    bool out_of_memory_ = false;
    std::thread releaser_;  // gives a long text's memory back to the system
};

} // namespace dso
