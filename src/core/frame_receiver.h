// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "frame_layout.h"
#include "receive_log.h"
#include "scope_state.h"

namespace dso {

// Recogniser states kept in scope_state::rece_state.
namespace rece {
enum : std::int16_t {
    wait_mark_1 = 0,
    wait_mark_2 = 1,
    wait_mark_3 = 2,
    read_header = 3,
    read_samples = 4,
};
} // namespace rece

// One byte through the recogniser, written as plainly as its rules read; true when it stored a
// sample (the caller then asks for a redraw).
bool receive_byte(scope_state& s, receive_log& log, std::uint8_t b);

// The fast path: n bytes in order; returns how many samples were stored. Leaves the record and
// the log exactly as receive_byte for each byte would (tested on streams with junk, cut frames
// and marks among the samples).
//
// rece_count stops at 2147483647: the count shown then stays at the largest value it can hold
// rather than wrapping to a negative number; everything else goes on as usual.
std::size_t receive_bytes(scope_state& s, receive_log& log, const std::uint8_t* p, std::size_t n);

// A receive event: every waiting byte, in order, from take(max), which hands out up to max
// waiting bytes (a container with data() and size(); size 0 when none wait). A long burst is cut
// into slices of about receive_slice, so that clicks, paints and the status tick never wait
// behind it; the rest waits for the next event. Returns how many samples were stored.
inline constexpr int receive_chunk = 16384;
inline constexpr std::chrono::nanoseconds receive_slice{4'000'000};

template <class Take>
std::size_t receive_waiting(scope_state& s, receive_log& log, Take&& take)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t stored = 0;
    for (;;) {
        const auto chunk = take(receive_chunk);
        if (std::size(chunk) == 0)
            break;
        stored += receive_bytes(s, log, reinterpret_cast<const std::uint8_t*>(std::data(chunk)),
                                static_cast<std::size_t>(std::size(chunk)));
        if (std::chrono::steady_clock::now() - start >= receive_slice)
            break;
    }
    return stored;
}

} // namespace dso
