// SPDX-License-Identifier: MIT
#pragma once

// The cursor readout as numbers: the caption for the pointer's place, and where its label goes.

#include <cstdint>
#include <string>
#include <string_view>

namespace dso {

// What one unit of the sampling frequency is in Hz: 1000 for "KHz", 10^6 for "MHz", and 1 for
// "Hz" and for any other text (a hand-made file may hold anything).
double sample_unit_factor(std::string_view sample_unit);

// The two-line caption "X：<time> <unit>\r\nY：<amplitude>" (UTF-8, full-width colons) for the
// pointer at X, Y. The time is X / (sample_freq x f) / zoom seconds with f from the unit
// (X / zoom when sample_freq is 0), shown in 秒 above 1 s, in 毫秒 above 1 ms, else in 微秒.
// A time too large for a 32-bit float (only a hand-made file's tiny sample_freq gives one) is
// shown from its double value, e.g. "X：4E+42 秒".
std::string readout_caption(float X, float Y, float sample_freq, std::string_view sample_unit,
                            std::int16_t zoom);

struct readout_place {
    float left = 0.0f;
    float top = 0.0f;
};

// The label's left and top in plot units, beside the pointer: left of it in the right fifth of
// the width, right of it otherwise; above it low in the window, below it otherwise. Only the
// window's top and width count, never its left.
readout_place readout_position(float X, float Y, float top, float width);

} // namespace dso
