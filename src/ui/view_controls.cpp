// SPDX-License-Identifier: MIT
#include "view_controls.h"

#include <algorithm>

#include "wave_drawing.h"

namespace dso {

void zoom_out(scope_state& s, plot_surface& surface)
{
    if (s.zoom <= zoom_max - 1)
        ++s.zoom;
    redraw(surface, s);
}

void zoom_in(scope_state& s, plot_surface& surface)
{
    if (s.zoom > 1)
        --s.zoom;
    redraw(surface, s);
}

void reset(scope_state& s, plot_surface& surface)
{
    surface.set_scale_left(0.0f);
    surface.set_scale_top(300.0f);
    surface.set_scale_width(800.0f);
    s.zoom = 1;
    surface.clear();
    surface.wave_back(20);
    surface.draw_trace(s.trace_end);
}

void move_left(scope_state& s, plot_surface& surface)
{
    surface.set_scale_left(surface.scale_left() + view_step);
    redraw(surface, s);
}

void move_right(scope_state& s, plot_surface& surface)
{
    surface.set_scale_left(surface.scale_left() - view_step);
    redraw(surface, s);
}

void enlarge(scope_state& s, plot_surface& surface)
{
    // A width of 0 maps nothing and a negative one mirrors the plot: the narrowest view is the
    // last positive width a press reaches (20 from the start-up view). The press still redraws.
    const float w = surface.scale_width() - view_step;
    if (w > 0.0f)
        surface.set_scale_width(w);
    redraw(surface, s);
}

void move_up(scope_state& s, plot_surface& surface)
{
    surface.set_scale_top(surface.scale_top() - view_step);
    redraw(surface, s);
}

void move_down(scope_state& s, plot_surface& surface)
{
    surface.set_scale_top(surface.scale_top() + view_step);
    redraw(surface, s);
}

void shorten(scope_state& s, plot_surface& surface)
{
    surface.set_scale_width(surface.scale_width() + view_step);
    redraw(surface, s);
}

void clear_wave(scope_state& s, plot_surface& surface)
{
    surface.wave_back(20);
    std::fill(s.sample_buf.begin(), s.sample_buf.end(), 0.0f);
}

} // namespace dso
