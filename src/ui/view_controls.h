// SPDX-License-Identifier: MIT
#pragma once

#include "plot_surface.h"
#include "scope_state.h"

namespace dso {

// The view commands. Each one changes zoom or the coordinate window and draws the plot again.
inline constexpr float view_step = 20.0f;
inline constexpr std::int16_t zoom_max = 61;

void zoom_out(scope_state& s, plot_surface& surface);  // "放 大": zoom + 1 up to 61
void zoom_in(scope_state& s, plot_surface& surface);   // "缩 小": zoom - 1 down to 1
void reset(scope_state& s, plot_surface& surface);     // "复 位": the start-up view
void move_left(scope_state& s, plot_surface& surface); // left + 20
void move_right(scope_state& s, plot_surface& surface);// left - 20
void enlarge(scope_state& s, plot_surface& surface);   // width - 20, never down to 0
void move_up(scope_state& s, plot_surface& surface);   // top - 20
void move_down(scope_state& s, plot_surface& surface); // top + 20
void shorten(scope_state& s, plot_surface& surface);   // width + 20
// "清除图象": the grid with step 20 and no trace, then every sample slot 0.
void clear_wave(scope_state& s, plot_surface& surface);

} // namespace dso
