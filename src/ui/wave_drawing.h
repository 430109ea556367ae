// SPDX-License-Identifier: MIT
#pragma once

#include "plot_surface.h"
#include "scope_state.h"

namespace dso {

// draw_trace with the record's trace_end, zoom and samples: the surface keeps a snapshot of them.
void draw_trace(plot_surface& surface, const scope_state& s);

// Redrawing the plot: the grid with step zoom x 20, then the trace up to trace_end.
void redraw(plot_surface& surface, const scope_state& s);

// Start-up parks the cross-hair lines before the coordinate window is set, so these are twips
// from the plot's top-left corner: the lines lie along its top and left edges until the
// pointer first moves.
void park_cross_hair(plot_surface& surface);

// Start-up's plot: black, showing startup_window (x 0..800, y +300..-300).
void set_start_view(plot_surface& surface);

} // namespace dso
