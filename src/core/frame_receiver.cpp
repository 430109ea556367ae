// SPDX-License-Identifier: MIT
#include "frame_receiver.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace dso {

namespace {

// Assigning a text costs far more than comparing it, and the unit rarely changes. The
// texts are two or three letters known here, so the comparison is a few inline byte tests.
template <std::size_t N>
void set_unit(std::string& unit, const char (&text)[N])
{
    constexpr std::size_t n = N - 1;
    if (unit.size() == n) {
        bool same = true;
        for (std::size_t i = 0; i < n; ++i)
            same = same && unit[i] == text[i];
        if (same)
            return;
    }
    unit.assign(text, n);
}

void take_header(scope_state& s)
{
    const auto& h = s.head_buf;
    // At most 255 * 100 + 255 = 25755: exact as an integer and as a float.
    s.signal_freq = static_cast<float>(h[0] * 100 + h[1]);
    s.sample_freq = static_cast<float>(h[3] * 100 + h[4]);
    switch (h[2]) {
    case unit_code::signal_hz: set_unit(s.signal_unit, "Hz"); break;
    case unit_code::khz: set_unit(s.signal_unit, "KHz"); break;
    case unit_code::mhz: set_unit(s.signal_unit, "MHz"); break;
    default: break;  // an unknown code keeps the unit shown so far
    }
    switch (h[5]) {
    case unit_code::sample_hz: set_unit(s.sample_unit, "Hz"); break;
    case unit_code::khz: set_unit(s.sample_unit, "KHz"); break;
    case unit_code::mhz: set_unit(s.sample_unit, "MHz"); break;
    default: break;
    }
}

// Skips to just past the next byte equal to mark; false (p at end) when there is none.
bool skip_past(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t mark)
{
    if (*p == mark) {  // the usual case on a clean line: no call at all
        ++p;
        return true;
    }
    const void* q = std::memchr(p, mark, static_cast<std::size_t>(end - p));
    if (!q) {
        p = end;
        return false;
    }
    p = static_cast<const std::uint8_t*>(q) + 1;
    return true;
}

} // namespace

bool receive_byte(scope_state& s, receive_log& log, std::uint8_t b)
{
    // A record some other code left outside the receiver's ranges starts over cleanly.
    if (s.rece_state < rece::wait_mark_1 || s.rece_state > rece::read_samples)
        s.rece_state = rece::wait_mark_1, s.frame_pos = 0;
    if (s.write_pos < 0 || s.write_pos >= sweep_len)
        s.write_pos = 0;

    switch (s.rece_state) {
    case rece::wait_mark_1:
        if (b == frame_mark_1)
            s.rece_state = rece::wait_mark_2;
        return false;
    case rece::wait_mark_2:  // a wrong byte keeps the search for this mark: no restart
        if (b == frame_mark_2)
            s.rece_state = rece::wait_mark_3;
        return false;
    case rece::wait_mark_3:
        if (b == frame_mark_3)
            s.rece_state = rece::read_header, s.frame_pos = 0;
        return false;
    case rece::read_header:
        if (s.frame_pos < 0 || s.frame_pos >= frame_header_len)
            s.frame_pos = 0;
        s.head_buf[static_cast<std::size_t>(s.frame_pos)] = b;
        s.frame_pos += 1;
        if (s.frame_pos == frame_header_len) {
            take_header(s);
            s.frame_pos = 0;
            s.rece_state = rece::read_samples;
        }
        return false;
    default:  // rece::read_samples
        if (s.frame_pos < 0 || s.frame_pos >= frame_sample_len)
            s.frame_pos = 0;
        s.sample_buf[static_cast<std::size_t>(s.write_pos)] = b;
        log.append_value(b);
        if (s.rece_count < std::numeric_limits<std::int32_t>::max())
            s.rece_count += 1;
        s.frame_pos += 1;
        s.write_pos += 1;
        if (s.frame_pos == frame_sample_len)
            s.rece_state = rece::wait_mark_1, s.frame_pos = 0;
        if (s.write_pos == sweep_len) {
            s.write_pos = 0;
            s.sample_buf.fill(0.0f);
        }
        s.trace_end = static_cast<std::int16_t>(s.write_pos);
        return true;
    }
}

std::size_t receive_bytes(scope_state& s, receive_log& log, const std::uint8_t* p, std::size_t n)
{
    const std::uint8_t* const end = p + n;

    // Work on locals: the log's char writes could alias the record, which would keep the
    // compiler from holding these in registers.
    int state = s.rece_state;
    int pos = s.frame_pos;
    int wp = s.write_pos;
    std::int32_t count = s.rece_count;
    std::size_t stored = 0;

    // Sample values wait here and go to the log in one append per batch.
    constexpr std::size_t pend_cap = 4096;
    std::uint8_t pend[pend_cap];
    std::size_t npend = 0;

    // A record some other code left outside the receiver's ranges starts over cleanly
    // instead of indexing outside the buffers.
    if (state < rece::wait_mark_1 || state > rece::read_samples)
        state = rece::wait_mark_1, pos = 0;
    if (wp < 0 || wp >= sweep_len)
        wp = 0;

    while (p != end) {
        switch (state) {
        case rece::wait_mark_1:
            // A byte that is not the awaited mark is dropped, and in states 1 and 2 the search
            // does not restart: the marks are found as a subsequence.
            if (skip_past(p, end, frame_mark_1))
                state = rece::wait_mark_2;
            break;
        case rece::wait_mark_2:
            if (skip_past(p, end, frame_mark_2))
                state = rece::wait_mark_3;
            break;
        case rece::wait_mark_3:
            if (skip_past(p, end, frame_mark_3))
                state = rece::read_header, pos = 0;
            break;
        case rece::read_header:
            if (pos < 0 || pos >= frame_header_len)
                pos = 0;
            while (p != end && pos < frame_header_len)
                s.head_buf[static_cast<std::size_t>(pos++)] = *p++;
            if (pos == frame_header_len) {
                take_header(s);
                pos = 0;
                state = rece::read_samples;
            }
            break;
        default: {  // rece::read_samples
            if (pos < 0 || pos >= frame_sample_len)
                pos = 0;
            const std::size_t want = static_cast<std::size_t>(frame_sample_len - pos);
            const std::size_t take = std::min(want, static_cast<std::size_t>(end - p));
            for (std::size_t i = 0; i < take; ++i) {
                const std::uint8_t b = *p++;
                s.sample_buf[static_cast<std::size_t>(wp)] = b;
                pend[npend++] = b;
                if (count < std::numeric_limits<std::int32_t>::max())
                    ++count;
                ++wp;
                if (wp == sweep_len) {
                    wp = 0;
                    s.sample_buf.fill(0.0f);
                }
            }
            pos += static_cast<int>(take);
            stored += take;
            if (pos == frame_sample_len)
                state = rece::wait_mark_1, pos = 0;
            if (npend > pend_cap - frame_sample_len) {
                log.append_values(pend, npend);
                npend = 0;
            }
            break;
        }
        }
    }

    if (npend)
        log.append_values(pend, npend);
    s.rece_state = static_cast<std::int16_t>(state);
    s.frame_pos = static_cast<std::int16_t>(pos);
    s.write_pos = wp;
    s.rece_count = count;
    if (stored)
        s.trace_end = static_cast<std::int16_t>(wp);
    return stored;
}

} // namespace dso
