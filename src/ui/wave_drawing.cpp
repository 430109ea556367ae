// SPDX-License-Identifier: MIT
#include "wave_drawing.h"

namespace dso {

void draw_trace(plot_surface& surface, const scope_state& s)
{
    surface.draw_trace(s.trace_end, s.zoom, s.sample_buf);
}

void redraw(plot_surface& surface, const scope_state& s)
{
    // The grid goes first because wave_back clears the picture and would wipe out a trace drawn
    // before it.
    surface.wave_back(grid_step(s.zoom));
    draw_trace(surface, s);
}

void park_cross_hair(plot_surface& surface)
{
    surface.set_x_line_y_twips(0, 0);
    surface.set_y_line_x_twips(0, 0);
}

// Draws no grid or trace. The window set here applies to later drawings, and each scale setter
// writes one field, so their order is free.
void set_start_view(plot_surface& surface)
{
    surface.set_back_color(QColor(0, 0, 0));
    surface.set_scale_top(startup_window.top);
    surface.set_scale_height(startup_window.height);
    surface.set_scale_left(startup_window.left);
    surface.set_scale_width(startup_window.width);
}

} // namespace dso
