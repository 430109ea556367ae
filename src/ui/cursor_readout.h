// SPDX-License-Identifier: MIT
#pragma once

#include "plot_surface.h"
#include "readout_text.h"
#include "scope_state.h"

namespace dso {

// The cursor readout on the plot; its caption and placement are readout_caption's and
// readout_position's.

// Pointer moved over the plot: shows the label with the caption beside the pointer and the
// cross-hair through it.
void readout_update(plot_surface& surface, const scope_state& s, float X, float Y);

// Pointer moved over the frame's margin: hides the label and both lines, keeping their texts
// and places.
void readout_hide(plot_surface& surface);

} // namespace dso
