// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>

namespace dso {

// The lamp's colours: yellow while the port is open, the window-text system colour while it
// is closed.
inline QColor lamp_on_colour() { return QColor(255, 255, 0); }
QColor lamp_off_colour();

// The filled rectangle beside the port switch. Its accessible description says whether it is
// lit, for readers that cannot see the colour.
class lamp_shape : public QWidget {
    Q_OBJECT

public:
    explicit lamp_shape(QWidget* parent = nullptr);
    void set_fill(const QColor& c);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_;
    QColor border_;
};

} // namespace dso
