// SPDX-License-Identifier: MIT
#include "plot_frame.h"

#include <QMouseEvent>

namespace dso {

plot_frame::plot_frame(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setMouseTracking(true);
}

void plot_frame::mouseMoveEvent(QMouseEvent* e)
{
    // A move the plot did not take (it takes every move over itself) could still come up from
    // a child; only the frame's own area counts as its margin.
    if (QWidget* child = childAt(e->position().toPoint()); child == nullptr)
        emit margin_moved();
    e->accept();
}

} // namespace dso
