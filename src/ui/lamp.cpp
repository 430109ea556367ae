// SPDX-License-Identifier: MIT
#include "lamp.h"

#include "layout_support.h"

#include <QPainter>

namespace dso {

// Draws the port lamp as a bordered rectangle; set_fill repaints it and updates its accessible
// description when the colour changes.
QColor lamp_off_colour()
{
    return window_text_colour();
}

lamp_shape::lamp_shape(QWidget* parent) : QWidget(parent), border_(0, 0, 255)
{
    // paintEvent fills the whole rectangle, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void lamp_shape::set_fill(const QColor& c)
{
    if (c == fill_)
        return;
    fill_ = c;
    setAccessibleDescription(c == lamp_on_colour() ? QStringLiteral("亮") : QStringLiteral("灭"));
    update();
}

void lamp_shape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), fill_);
    p.setPen(border_);
    // A one-pixel outline reaches one pixel past its rectangle's size.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace dso
