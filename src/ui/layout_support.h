// SPDX-License-Identifier: MIT
#pragma once

// Building the window's controls from the layout's twips: placing them, and the frames, labels
// and buttons the layout uses again and again.

#include "twips.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

class QFrame;
class QPushButton;

namespace dso {

// A rectangle given in twips, in pixels.
inline QRect twips_rect(int x, int y, int w, int h)
{
    return {twips_to_px(x), twips_to_px(y), twips_to_px(w), twips_to_px(h)};
}

// The colour of a closed port's lamp and of the settings panel's text.
QColor window_text_colour();

// Names a control as the layout does and puts it in its place.
template <class W>
W* place(W* w, const char* name, const QRect& r)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(r);
    return w;
}

// A frame without a caption.
QFrame* make_frame(QWidget* parent, const char* name, const QRect& r);

// Gives a label of the layout its name, place, colour, font and alignment, and a background
// unless it is transparent.
void dress_label(QLabel* l, const char* name, const QRect& r, const QColor& colour, const QFont& font,
                 Qt::Alignment align, bool transparent);

// A label of the layout; L is QLabel or a kind of it.
template <class L = QLabel>
L* make_label(QWidget* parent, const char* name, const QString& text, const QRect& r, const QColor& colour,
              const QFont& font, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop, bool transparent = true)
{
    auto* l = new L(text, parent);
    dress_label(l, name, r, colour, font, align, transparent);
    return l;
}

// A command button, known to assistive technology by its caption.
QPushButton* make_button(QWidget* parent, const char* name, const QString& caption, const QRect& r);

} // namespace dso
