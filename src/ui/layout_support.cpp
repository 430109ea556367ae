// SPDX-License-Identifier: MIT
#include "layout_support.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace dso {

QColor window_text_colour()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QFrame* make_frame(QWidget* parent, const char* name, const QRect& r)
{
    auto* f = place(new QFrame(parent), name, r);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);  // the etched edge of a frame without a caption
    return f;
}

void dress_label(QLabel* l, const char* name, const QRect& r, const QColor& colour, const QFont& font,
                 Qt::Alignment align, bool transparent)
{
    place(l, name, r);
    // Its size is its place: fixed, a new caption (the count, fifty times a second) asks its
    // container for no layout pass.
    l->setFixedSize(r.size());
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setFont(font);
    l->setAlignment(align);
    // Shown as it stands: a unit read from a file is text, never markup.
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(!transparent);
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& caption, const QRect& r)
{
    auto* b = place(new QPushButton(caption, parent), name, r);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

} // namespace dso
