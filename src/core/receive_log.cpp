// SPDX-License-Identifier: MIT
#include "receive_log.h"

#include <algorithm>
#include <new>
#include <system_error>

#include <sys/mman.h>

namespace dso {

namespace receive_log_detail {

std::size_t pieces::index_of(std::size_t pos) const
{
    const auto it = std::upper_bound(list_.begin(), list_.end(), pos,
                                     [](std::size_t p, const piece& q) { return p < q.start; });
    auto i = static_cast<std::size_t>(it - list_.begin()) - 1;
    // An empty piece at pos (an append chunk not written yet) holds nothing: go on to the next.
    while (i + 1 < list_.size() && list_[i].len == 0)
        ++i;
    return i;
}

std::string pieces::copy(std::size_t pos, std::size_t len) const
{
    std::string out;
    if (pos >= size_)
        return out;
    out.reserve(std::min(len, size_ - pos));
    for_each(pos, len, [&](std::string_view s) {
        out.append(s);
        return true;
    });
    return out;
}

namespace {

// Chunks are mapped from the system one by one rather than taken from the heap: the memory
// goes back the moment the last holder lets go (a clear of a long log gives it all back), and
// running out shows as a plain failure here rather than somewhere inside malloc.
//
// The log is what grows without end, so it is the one to stop when memory runs short, while
// the rest of the program still has room to say so, receive, paint and save. A chunk is taken
// only while a further `headroom` bytes could be had as well.
constexpr std::size_t headroom = std::size_t{16} << 20;

void* map_bytes(std::size_t n)
{
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

std::shared_ptr<const char> new_chunk(bool keep_headroom)
{
    void* p = map_bytes(receive_log::chunk_bytes);
    if (!p)
        throw std::bad_alloc();
    if (keep_headroom) {
        // Never touched, so it costs no memory, only the asking.
        void* room = map_bytes(headroom);
        if (!room) {
            ::munmap(p, receive_log::chunk_bytes);
            throw std::bad_alloc();
        }
        ::munmap(room, headroom);
    }
    // If the control block cannot be had, shared_ptr unmaps the chunk itself before throwing.
    return std::shared_ptr<const char>(static_cast<const char*>(p), [](const char* q) {
        ::munmap(const_cast<char*>(q), receive_log::chunk_bytes);
    });
}

} // namespace

} // namespace receive_log_detail

using receive_log_detail::piece;

log_snapshot receive_log::snapshot() const
{
    log_snapshot s;
    s.list_ = list_;
    s.size_ = size_;
    return s;
}

bool receive_log::next_chunk()
{
    if (out_of_memory_)
        return false;  // no more tries until a clear gives memory back
    try {
        if (list_.size() == list_.capacity())
            list_.reserve(std::max<std::size_t>(16, list_.size() * 2));
        list_.push_back(piece{receive_log_detail::new_chunk(true), size_, 0});
    } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
        return false;
    }
    take_tail(true);
    return true;
}

void receive_log::take_tail(bool fresh)
{
    if (fresh && !list_.empty()) {
        char* c = const_cast<char*>(list_.back().chunk.get());
        cur_ = c + list_.back().len;
        lim_ = c + chunk_bytes;
    } else {
        cur_ = lim_ = nullptr;  // the next append starts a chunk of its own
    }
}

std::vector<piece> receive_log::build(std::size_t start, std::initializer_list<std::string_view> parts,
                                      bool keep_headroom)
{
    std::size_t total = 0;
    for (std::string_view s : parts)
        total += s.size();
    std::vector<piece> out;
    out.reserve((total + chunk_bytes - 1) / chunk_bytes);
    for (std::string_view s : parts) {
        while (!s.empty()) {
            if (out.empty() || out.back().len == chunk_bytes)
                out.push_back(piece{receive_log_detail::new_chunk(keep_headroom), start, 0});
            piece& p = out.back();
            const std::size_t n = std::min(s.size(), chunk_bytes - p.len);
            std::memcpy(const_cast<char*>(p.chunk.get()) + p.len, s.data(), n);
            p.len += n;
            start += n;
            s.remove_prefix(n);
        }
    }
    return out;
}

receive_log::~receive_log()
{
    if (releaser_.joinable())
        releaser_.join();
}

// Giving back the pages of a long text takes the system about 0.15 ms a megabyte, so a clear
// of a day's log would hold the window for a tenth of a second; a thread of its own does it.
void receive_log::release(std::vector<piece>&& old)
{
    if (old.size() < 8)
        return;  // a few chunks go at once as `old` does
    if (releaser_.joinable())
        releaser_.join();
    try {
        releaser_ = std::thread([gone = std::move(old)]() mutable { gone.clear(); });
    } catch (const std::system_error&) {
        // No thread to be had: the chunks go here, with the lambda that holds them.
    }
}

void receive_log::clear()
{
    std::vector<piece> old;
    old.swap(list_);
    size_ = 0;
    cur_ = lim_ = nullptr;
    out_of_memory_ = false;
    dropped_ = 0;
    ++resets_;
    release(std::move(old));
    // One page for the blank can be had unless the system has none at all, not even once the
    // old text is gone; then the log is empty and says it ran out.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            list_ = build(0, {" "}, false);
            size_ = 1;
            take_tail(true);
            return;
        } catch (const std::bad_alloc&) {
            if (releaser_.joinable())
                releaser_.join();
        }
    }
    out_of_memory_ = true;
}

bool receive_log::assign(std::string_view t)
{
    std::vector<piece> fresh;
    try {
        fresh = build(0, {t});
    } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
        return false;
    }
    fresh.swap(list_);
    size_ = t.size();
    out_of_memory_ = false;
    dropped_ = 0;
    ++resets_;
    take_tail(true);
    release(std::move(fresh));
    return true;
}

bool receive_log::replace(std::size_t pos, std::size_t len, std::string_view with)
{
    pos = std::min(pos, size_);
    len = std::min(len, size_ - pos);
    if (len == 0 && with.empty())
        return true;
    if (pos == size_ && with.size() <= static_cast<std::size_t>(lim_ - cur_)) {
        // Typed at the very end: goes on in the last chunk like an append.
        std::memcpy(cur_, with.data(), with.size());
        cur_ += with.size();
        size_ += with.size();
        list_.back().len += with.size();
        return true;
    }
    try {
        if (list_.empty()) {
            list_ = build(0, {with});
            size_ = with.size();
            take_tail(true);
            return true;
        }
        // The pieces [first, last] that hold the bytes replaced; an insertion at the very end
        // goes with the last piece.
        const std::size_t first = pos < size_ ? index_of(pos) : list_.size() - 1;
        const std::size_t last = len > 0 ? index_of(pos + len - 1) : first;
        const piece& a = list_[first];
        const piece& b = list_[last];
        const std::string_view head(a.chunk.get(), pos - a.start);
        const std::string_view tail(b.chunk.get() + (pos + len - b.start), b.start + b.len - (pos + len));
        std::vector<piece> fresh = build(a.start, {head, with, tail});
        list_.reserve(list_.size() + fresh.size());  // nothing below may fail

        const bool at_end = last + 1 == list_.size();
        const auto at = list_.begin() + static_cast<std::ptrdiff_t>(first);
        list_.erase(at, at + static_cast<std::ptrdiff_t>(last - first + 1));
        const std::size_t n_fresh = fresh.size();
        list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
        size_ = size_ - len + with.size();
        for (std::size_t i = first + n_fresh; i < list_.size(); ++i)
            list_[i].start = i == 0 ? 0 : list_[i - 1].start + list_[i - 1].len;
        if (at_end)
            take_tail(n_fresh > 0);
        return true;
    } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
        return false;
    }
}

} // namespace dso
