// SPDX-License-Identifier: MIT
#pragma once

// What every fuzz target shares: a check that stops the run with a readable reason (libFuzzer
// then saves the input as crash-*), and the record as the window has it right after start-up.

#include "receive_log.h"
#include "scope_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond);       \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fputc('\n', stderr);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

using dso::started_state;

// Floats compared as bits: 0 and -0 differ, as a stored value and a cleared slot would.
inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_buf(const dso::scope_state& a, const dso::scope_state& b)
{
    return std::memcmp(a.sample_buf.data(), b.sample_buf.data(), sizeof a.sample_buf) == 0;
}

// Field by field, sample_buf and texts included; the name of the first that differs, or null.
inline const char* first_difference(const dso::scope_state& a, const dso::scope_state& b)
{
    if (!same_buf(a, b))
        return "sample_buf";
#define FUZZ_FIELD(f)                                                                              \
    if (!(a.f == b.f))                                                                             \
        return #f;
    FUZZ_FIELD(zoom)
    FUZZ_FIELD(port_switch)
    FUZZ_FIELD(signal_unit)
    FUZZ_FIELD(sample_unit)
    FUZZ_FIELD(write_pos)
    FUZZ_FIELD(rece_state)
    FUZZ_FIELD(head_buf)
    FUZZ_FIELD(frame_pos)
    FUZZ_FIELD(rece_count)
    FUZZ_FIELD(trace_end)
#undef FUZZ_FIELD
    if (!same_bits(a.signal_freq, b.signal_freq))
        return "signal_freq";
    if (!same_bits(a.sample_freq, b.sample_freq))
        return "sample_freq";
    return nullptr;
}

} // namespace fuzz
