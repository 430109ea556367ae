// SPDX-License-Identifier: MIT
#pragma once

namespace dso {

// The window's layout is given in twips; 15 twips make one device-independent pixel, and Qt's
// high-DPI scaling does the rest. Rounded to the nearest pixel.
constexpr int twips_to_px(int twips)
{
    return twips >= 0 ? (twips * 2 + 15) / 30 : -((-twips * 2 + 15) / 30);
}

} // namespace dso
