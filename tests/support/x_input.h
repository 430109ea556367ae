// SPDX-License-Identifier: MIT
#pragma once
// Real input through the X server (the XTEST extension): key presses and mouse clicks reach the
// program as a keyboard's and a mouse's do, through the xcb platform, the X input focus and
// Qt's shortcut map, which QTest's synthetic events skip. Xlib stays in x_input.cpp: its macros
// (KeyPress, None, ...) clash with Qt's names.

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

class x_input {
public:
    x_input();
    ~x_input();
    x_input(const x_input&) = delete;
    x_input& operator=(const x_input&) = delete;

    // The X server of DISPLAY answered and has the XTEST extension.
    bool ok() const { return ok_; }

    // One key, with the modifier keys held down around it.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Printable ASCII, key by key, with Shift where the keyboard map needs it.
    void type(const QString& ascii);
    // A left click at a point of a widget (its centre when none is given).
    void click(const QWidget* w);
    void click(const QWidget* w, QPoint at);
    // Gives the keyboard focus to a top-level X window, of any program, as a window manager
    // would when the user clicks it.
    void focus(unsigned long window);

private:
    void* dpy_ = nullptr;
    bool ok_ = false;
};
