// SPDX-License-Identifier: MIT
// Any byte stream through the recogniser, from the record as start-up leaves it.
//
// After every byte: the record stays inside the ranges the other handlers rely on (the trace
// drawing indexes sample_buf with trace_end + 1), and it matches a deliberately plain model of
// the five-state machine, one byte at a time, written here from the frame's description rather
// than from the receiver's code. The log grows by exactly "value " per stored sample.
// Finally the same stream fed in pieces of varying size through receive_bytes must leave the
// record and the log exactly as feeding it byte by byte did.

#include "frame_receiver.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The machine, written for clarity, not speed.
struct model {
    dso::scope_state s = fuzz::started_state();
    std::string log;

    // Returns true when b was stored as a sample.
    bool step(std::uint8_t b)
    {
        switch (s.rece_state) {
        case 0:
            if (b == 0x24)
                s.rece_state = 1;
            return false;
        case 1:
            if (b == 0x43)
                s.rece_state = 2;
            return false;
        case 2:
            if (b == 0x02)
                s.rece_state = 3;
            return false;
        case 3:
            s.head_buf[static_cast<std::size_t>(s.frame_pos)] = b;
            if (++s.frame_pos == 6) {
                const auto& h = s.head_buf;
                s.signal_freq = static_cast<float>(h[0] * 100 + h[1]);
                s.sample_freq = static_cast<float>(h[3] * 100 + h[4]);
                if (h[2] == 0)
                    s.signal_unit = "Hz";
                else if (h[2] == 20)
                    s.signal_unit = "KHz";
                else if (h[2] == 30)
                    s.signal_unit = "MHz";
                if (h[5] == 26)
                    s.sample_unit = "Hz";
                else if (h[5] == 20)
                    s.sample_unit = "KHz";
                else if (h[5] == 30)
                    s.sample_unit = "MHz";
                s.frame_pos = 0;
                s.rece_state = 4;
            }
            return false;
        default:
            s.sample_buf[static_cast<std::size_t>(s.write_pos)] = b;
            log += std::to_string(b) + " ";
            s.rece_count += 1;
            s.frame_pos += 1;
            s.write_pos += 1;
            if (s.frame_pos == 4) {
                s.rece_state = 0;
                s.frame_pos = 0;
            }
            if (s.write_pos == 800) {
                s.write_pos = 0;
                s.sample_buf.fill(0.0f);
            }
            s.trace_end = static_cast<std::int16_t>(s.write_pos);
            return true;
        }
    }
};

void check_invariants(const dso::scope_state& s, std::int32_t samples)
{
    FUZZ_CHECK(s.rece_state >= 0 && s.rece_state <= 4, "rece_state %d", s.rece_state);
    const int max_pos = s.rece_state == 3 ? 5 : s.rece_state == 4 ? 3 : 0;
    FUZZ_CHECK(s.frame_pos >= 0 && s.frame_pos <= max_pos, "frame_pos %d in state %d", s.frame_pos, s.rece_state);
    FUZZ_CHECK(s.write_pos >= 0 && s.write_pos <= 799, "write_pos %d", s.write_pos);
    FUZZ_CHECK(s.trace_end >= -1 && s.trace_end <= 799, "trace_end %d", s.trace_end);
    FUZZ_CHECK(s.zoom == 1, "zoom %d", s.zoom);
    FUZZ_CHECK(fuzz::same_bits(s.sample_buf[800], 0.0f), "slot 800 holds %g", double(s.sample_buf[800]));
    FUZZ_CHECK(s.rece_count == samples, "rece_count %d, samples stored %d", s.rece_count, samples);
    FUZZ_CHECK(s.port_switch == 0, "port_switch %d", s.port_switch);
}

// Piece sizes for the second pass, drawn from the input itself so that the fuzzer steers them:
// single bytes, frame-sized pieces and pieces longer than the receiver's own batch.
std::size_t piece_len(std::uint64_t& h, std::size_t left)
{
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    static constexpr std::size_t sizes[] = {1, 2, 3, 5, 12, 13, 14, 64, 4093, 4096, 4097, 9000};
    const std::size_t n = sizes[(h >> 33) % (sizeof sizes / sizeof sizes[0])];
    return n < left ? n : left;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dso::scope_state s = fuzz::started_state();
    dso::receive_log log;
    model m;
    std::int32_t samples = 0;

    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        const std::size_t before = log.size();
        const std::int16_t trace_before = s.trace_end;
        const std::int32_t pos_before = s.write_pos;

        const bool stored = dso::receive_byte(s, log, b);
        const bool model_stored = m.step(b);
        FUZZ_CHECK(stored == model_stored, "byte %zu (0x%02x): stored %d, model %d", i, b, stored, model_stored);

        if (stored) {
            ++samples;
            const std::string text = std::to_string(b) + " ";
            FUZZ_CHECK(log.size() == before + text.size() && log.copy(before, text.size()) == text,
                       "byte %zu: log did not grow by \"%s\"", i, text.c_str());
            FUZZ_CHECK(s.trace_end == s.write_pos, "byte %zu: trace_end %d, write_pos %d", i, s.trace_end, s.write_pos);
            if (s.write_pos != 0)
                FUZZ_CHECK(fuzz::same_bits(s.sample_buf[static_cast<std::size_t>(pos_before)], float(b)),
                           "byte %zu: slot %d", i, pos_before);
        } else {
            FUZZ_CHECK(log.size() == before, "byte %zu: log grew without a sample", i);
            FUZZ_CHECK(s.trace_end == trace_before, "byte %zu: trace_end moved without a sample", i);
            FUZZ_CHECK(s.write_pos == pos_before, "byte %zu: write_pos moved without a sample", i);
        }
        check_invariants(s, samples);

        // The whole buffer is compared where it can change wholesale; elsewhere the slot above.
        if (stored && s.write_pos == 0)
            FUZZ_CHECK(fuzz::same_buf(s, m.s), "byte %zu: buffer after the wrap", i);
        const dso::scope_state& ms = m.s;
        FUZZ_CHECK(s.rece_state == ms.rece_state && s.frame_pos == ms.frame_pos && s.write_pos == ms.write_pos &&
                       s.trace_end == ms.trace_end && s.head_buf == ms.head_buf,
                   "byte %zu: receiver (%d, %d, wp %d, te %d), model (%d, %d, wp %d, te %d)", i, s.rece_state,
                   s.frame_pos, s.write_pos, s.trace_end, ms.rece_state, ms.frame_pos, ms.write_pos, ms.trace_end);
        FUZZ_CHECK(fuzz::same_bits(s.signal_freq, ms.signal_freq) && fuzz::same_bits(s.sample_freq, ms.sample_freq) &&
                       s.signal_unit == ms.signal_unit && s.sample_unit == ms.sample_unit,
                   "byte %zu: header (%g %s, %g %s), model (%g %s, %g %s)", i, double(s.signal_freq),
                   s.signal_unit.c_str(), double(s.sample_freq), s.sample_unit.c_str(), double(ms.signal_freq),
                   ms.signal_unit.c_str(), double(ms.sample_freq), ms.sample_unit.c_str());
    }
    const char* diff = fuzz::first_difference(s, m.s);
    FUZZ_CHECK(!diff, "after the stream the record differs from the model in %s", diff);
    FUZZ_CHECK(log.text() == m.log, "after the stream the log differs from the model");

    // The same stream in pieces.
    dso::scope_state t = fuzz::started_state();
    dso::receive_log log2;
    std::uint64_t h = size;
    for (std::size_t i = 0; i < size && i < 8; ++i)
        h = h * 31 + data[i];
    std::size_t stored_total = 0;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = piece_len(h, size - at);
        stored_total += dso::receive_bytes(t, log2, data + at, n);
        at += n;
        check_invariants(t, static_cast<std::int32_t>(stored_total));
    }
    diff = fuzz::first_difference(s, t);
    FUZZ_CHECK(!diff, "fed in pieces the record differs in %s", diff);
    FUZZ_CHECK(log.text() == log2.text(), "fed in pieces the log differs (%zu vs %zu bytes)", log.size(), log2.size());
    FUZZ_CHECK(stored_total == static_cast<std::size_t>(samples), "receive_bytes reported %zu samples, %d stored",
               stored_total, samples);
    return 0;
}
