// SPDX-License-Identifier: MIT
#include "wave_drawing.h"

namespace dso {

// Hands the scope record to the plot surface; redraw lays the grid first, then the trace.
void draw_trace(plot_surface& surface, const scope_state& s)
{
    surface.draw_trace(s.trace_end, s.zoom, s.sample_buf);
}

void redraw(plot_surface& surface, const scope_state& s)
{
    surface.wave_back(grid_step(s.zoom));
    draw_trace(surface, s);
}

} // namespace dso
