// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "plot_surface.h"
#include "scope_state.h"

namespace dso {

// The cursor readout: time and amplitude at the pointer, and where the label goes.

// The two-line caption "X：<time> <unit>\r\nY：<amplitude>" (UTF-8, full-width colons) for the
// pointer at X, Y. The time is X / sample_freq / zoom seconds (X / zoom when sample_freq is 0),
// shown in 秒 above 1 s, in 毫秒 above 1 ms, else in 微秒. A time too large for a 32-bit float
// (only a hand-made file's tiny sample_freq gives one) is shown from its double value in the
// exponent form, e.g. "X：4E+42 秒".
std::string readout_caption(float X, float Y, float sample_freq, std::int16_t zoom);

struct readout_place {
    float left = 0.0f;
    float top = 0.0f;
};

// The label's left and top in plot units, beside the pointer: left of it in the right fifth of
// the width, right of it otherwise; above it low in the window, below it otherwise. Only the
// window's top and width count, never its left.
readout_place readout_position(float X, float Y, float top, float width);

// Pointer moved over the plot: shows the label with the caption beside the pointer and the
// cross-hair through it.
void readout_update(plot_surface& surface, const scope_state& s, float X, float Y);

// Pointer moved over the frame's margin: hides the label and both lines, keeping their texts
// and places.
void readout_hide(plot_surface& surface);

} // namespace dso
