// SPDX-License-Identifier: MIT
#include "view_change.h"

namespace dso {

plot_view apply_view_command(view_command c, plot_view v)
{
    switch (c) {
    case view_command::zoom_out:
        if (v.zoom <= zoom_max - 1)
            ++v.zoom;
        break;
    case view_command::zoom_in:
        if (v.zoom > zoom_min)
            --v.zoom;
        break;
    case view_command::reset:
        v.window.left = startup_window.left;
        v.window.top = startup_window.top;
        v.window.width = startup_window.width;
        v.zoom = 1;
        break;
    case view_command::move_left:
        v.window.left = v.window.left + view_step;
        break;
    case view_command::move_right:
        v.window.left = v.window.left - view_step;
        break;
    case view_command::enlarge: {
        // A width of 0 maps nothing and a negative one mirrors the plot: the narrowest view is
        // the last positive width a press reaches (20 from the start-up view).
        const float w = v.window.width - view_step;
        if (w > 0.0f)
            v.window.width = w;
        break;
    }
    case view_command::move_up:
        v.window.top = v.window.top - view_step;
        break;
    case view_command::move_down:
        v.window.top = v.window.top + view_step;
        break;
    case view_command::shorten:
        v.window.width = v.window.width + view_step;
        break;
    }
    return v;
}

} // namespace dso
