// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>

namespace dso {

// The frame around the plot. The plot surface is its child and takes the pointer over itself;
// the frame reports only moves over its own margin around it.
class plot_frame : public QFrame {
    Q_OBJECT

public:
    explicit plot_frame(QWidget* parent = nullptr);

signals:
    void margin_moved();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
};

} // namespace dso
