// SPDX-License-Identifier: MIT
#pragma once

#include "plot_surface.h"
#include "scope_state.h"

namespace dso {

// draw_trace with the record's trace_end, zoom and samples: the surface keeps a snapshot of them.
void draw_trace(plot_surface& surface, const scope_state& s);

// Redrawing the plot: the grid with step zoom x 20, then the trace up to trace_end.
void redraw(plot_surface& surface, const scope_state& s);

} // namespace dso
