// SPDX-License-Identifier: MIT
#include "view_controls.h"

#include <algorithm>

#include "wave_drawing.h"

namespace dso {

// The new view is worked out from the old window and zoom before either is overwritten, and both
// are stored before anything is drawn, because the grid and the trace are made from the stored
// values.
void run_view_command(view_command c, scope_state& s, plot_surface& surface)
{
    const plot_view v = apply_view_command(c, {surface.window(), s.zoom});
    surface.set_scale_left(v.window.left);
    surface.set_scale_top(v.window.top);
    // The height in v is not written back, so the surface keeps its own under every command.
    surface.set_scale_width(v.window.width);
    s.zoom = v.zoom;
    if (c == view_command::reset) {
        // With zoom now 1 this draws what redraw would, after a clear of its own.
        surface.clear();
        // The step follows the zoom just stored: 1 gives 20, where a zoom of 3 would give 60.
        surface.wave_back(grid_step(s.zoom));
        draw_trace(surface, s);
    } else {
        redraw(surface, s);
    }
}

void zoom_out(scope_state& s, plot_surface& surface) { run_view_command(view_command::zoom_out, s, surface); }
void zoom_in(scope_state& s, plot_surface& surface) { run_view_command(view_command::zoom_in, s, surface); }
void reset(scope_state& s, plot_surface& surface) { run_view_command(view_command::reset, s, surface); }
void move_left(scope_state& s, plot_surface& surface) { run_view_command(view_command::move_left, s, surface); }
void move_right(scope_state& s, plot_surface& surface) { run_view_command(view_command::move_right, s, surface); }
void enlarge(scope_state& s, plot_surface& surface) { run_view_command(view_command::enlarge, s, surface); }
void move_up(scope_state& s, plot_surface& surface) { run_view_command(view_command::move_up, s, surface); }
void move_down(scope_state& s, plot_surface& surface) { run_view_command(view_command::move_down, s, surface); }
void shorten(scope_state& s, plot_surface& surface) { run_view_command(view_command::shorten, s, surface); }

// Window, zoom and trace_end stay as they are. The next redraw therefore uses the current zoom's
// grid step again and, if no new samples have arrived, draws a flat trace at zero up to trace_end.
void clear_wave(scope_state& s, plot_surface& surface)
{
    surface.wave_back(grid_step(1));  // the start-up view's step, whatever the zoom
    std::fill(s.sample_buf.begin(), s.sample_buf.end(), 0.0f);
}

} // namespace dso
