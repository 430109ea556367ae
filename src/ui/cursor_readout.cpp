// SPDX-License-Identifier: MIT
#include "cursor_readout.h"

#include <QLabel>
#include <QString>

namespace dso {

// Shows the readout label and both cross-hair lines for a pointer position, or hides all three
// together. Nothing is remembered between calls: an update sets the text, the place and the
// visibility afresh, so it works equally after a hide.
void readout_update(plot_surface& surface, const scope_state& s, float X, float Y)
{
    QLabel* label = surface.cordinate();
    label->setVisible(true);
    label->setText(QString::fromStdString(readout_caption(X, Y, s.sample_freq, s.sample_unit, s.zoom)));
    const readout_place p = readout_position(X, Y, surface.scale_top(), surface.scale_width());
    surface.set_cordinate_left(p.left);
    surface.set_cordinate_top(p.top);
    surface.x_line()->setVisible(true);
    surface.y_line()->setVisible(true);
    surface.set_x_line_y(Y, Y);
    surface.set_y_line_x(X, X);
}

void readout_hide(plot_surface& surface)
{
    surface.cordinate()->setVisible(false);
    surface.x_line()->setVisible(false);
    surface.y_line()->setVisible(false);
}

} // namespace dso
