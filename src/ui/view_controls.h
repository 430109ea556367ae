// SPDX-License-Identifier: MIT
#pragma once

#include "plot_surface.h"
#include "scope_state.h"
#include "view_change.h"

namespace dso {

// The view commands on the plot. Each one changes zoom or the coordinate window (the
// arithmetic is apply_view_command's) and draws the plot again: reset with a clear and the
// grid of step 20, every other one with redraw.
void run_view_command(view_command c, scope_state& s, plot_surface& surface);

void zoom_out(scope_state& s, plot_surface& surface);   // "放 大"
void zoom_in(scope_state& s, plot_surface& surface);    // "缩 小"
void reset(scope_state& s, plot_surface& surface);      // "复 位"
void move_left(scope_state& s, plot_surface& surface);  // "左 移"
void move_right(scope_state& s, plot_surface& surface); // "右 移"
void enlarge(scope_state& s, plot_surface& surface);    // "←　→"
void move_up(scope_state& s, plot_surface& surface);    // "上 移"
void move_down(scope_state& s, plot_surface& surface);  // "下 移"
void shorten(scope_state& s, plot_surface& surface);    // "→　←"

// "清除图象": the grid with step 20 and no trace, then every sample slot 0.
void clear_wave(scope_state& s, plot_surface& surface);

} // namespace dso
