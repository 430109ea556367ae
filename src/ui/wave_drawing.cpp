// SPDX-License-Identifier: MIT
#include "wave_drawing.h"

namespace dso {

void redraw(plot_surface& surface, const scope_state& s)
{
    // A 16-bit product: zoom is 1..61, so at most 1220.
    surface.wave_back(static_cast<std::int16_t>(s.zoom * 20));
    surface.draw_trace(s.trace_end);
}

} // namespace dso
