// SPDX-License-Identifier: MIT
#pragma once

// The instrument's frame, as the receiver reads it and the simulator writes it: 13 bytes,
// three marks, six header bytes, four samples. The header is the signal frequency's high and
// low byte (high x 100 + low), its unit code, then the same three for the sampling frequency.

#include <array>
#include <cstdint>

namespace dso {

inline constexpr std::array<std::uint8_t, 3> frame_marks{0x24, 0x43, 0x02};  // "$", "C", STX
inline constexpr std::uint8_t frame_mark_1 = frame_marks[0];
inline constexpr std::uint8_t frame_mark_2 = frame_marks[1];
inline constexpr std::uint8_t frame_mark_3 = frame_marks[2];
inline constexpr int frame_header_len = 6;
inline constexpr int frame_sample_len = 4;
inline constexpr int frame_len = int(frame_marks.size()) + frame_header_len + frame_sample_len;

// Unit codes of the header. "Hz" is 0 in the signal field but 26 in the sampling field; any
// other code leaves the unit shown as it was.
namespace unit_code {
inline constexpr std::uint8_t signal_hz = 0;
inline constexpr std::uint8_t sample_hz = 26;
inline constexpr std::uint8_t khz = 20;
inline constexpr std::uint8_t mhz = 30;
} // namespace unit_code

} // namespace dso
