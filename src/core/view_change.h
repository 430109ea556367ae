// SPDX-License-Identifier: MIT
#pragma once

// The view commands' arithmetic over a plain window and zoom.

#include <cstdint>

#include "plot_geometry.h"

namespace dso {

inline constexpr float view_step = 20.0f;  // every move and stretch, in plot units
inline constexpr std::int16_t zoom_min = 1;
inline constexpr std::int16_t zoom_max = 61;

enum class view_command {
    zoom_out,    // "放 大": zoom + 1 up to 61
    zoom_in,     // "缩 小": zoom - 1 down to 1
    reset,       // "复 位": left 0, top 300, width 800, zoom 1; the height stays
    move_left,   // left + 20
    move_right,  // left - 20
    enlarge,     // width - 20, never down to 0
    move_up,     // top - 20
    move_down,   // top + 20
    shorten,     // width + 20
};

struct plot_view {
    plot_window window;
    std::int16_t zoom = 1;

    friend bool operator==(const plot_view&, const plot_view&) = default;
};

// The view after one press. At a bound the view stays as it was.
plot_view apply_view_command(view_command c, plot_view v);

} // namespace dso
