// SPDX-License-Identifier: MIT
#pragma once

#include "plot_surface.h"
#include "scope_state.h"

namespace dso {

// Redrawing the plot: the grid with step zoom x 20, then the trace up to trace_end.
void redraw(plot_surface& surface, const scope_state& s);

} // namespace dso
