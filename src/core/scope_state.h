// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dso {

// Slots 0..799 hold the sweep; slot 800 is the one-past point the last trace segment reaches.
inline constexpr int sample_slots = 801;
inline constexpr int sweep_len = 800;

// The one record that every handler of the main window shares. Value-initialised it is all
// zeros and empty texts, which is what the window holds before start-up runs.
struct scope_state {
    std::array<float, sample_slots> sample_buf{};
    std::int16_t zoom = 0;
    float signal_freq = 0.0f;
    float sample_freq = 0.0f;
    std::string signal_unit;  // UTF-8; any text a waveform file held
    std::string sample_unit;
    std::int16_t port_switch = 0;  // 0 off, -1 on; only ever complemented
    std::int32_t write_pos = 0;
    std::int16_t rece_state = 0;
    std::array<std::int16_t, 7> head_buf{};
    std::int16_t frame_pos = 0;
    std::int32_t rece_count = 0;
    std::int16_t trace_end = 0;
};

// Truth values in the record are 16-bit: 0 false, -1 (all bits set) true.
inline constexpr std::int16_t vb_true = -1;
inline constexpr std::int16_t vb_false = 0;

// The values start-up gives the record; everything else keeps what it held.
inline void set_start_values(scope_state& s)
{
    s.zoom = 1;
    s.signal_freq = 0.0f;
    s.sample_freq = 0.0f;
    s.signal_unit = "Hz";
    s.sample_unit = "Hz";
    s.port_switch = vb_false;
}

// A record as the window holds it right after start-up.
inline scope_state started_state()
{
    scope_state s{};
    set_start_values(s);
    return s;
}

} // namespace dso
