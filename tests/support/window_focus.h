// SPDX-License-Identifier: MIT
#pragma once
// Making a window the active one, as a click on it does, on every platform the tests run on.

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

namespace dso::test {

// On X11 and offscreen the program may activate its window itself. On Wayland only the
// compositor does, when a new window maps (a program's request is a hint it may ignore), so
// there the test waits for the compositor to give the window the keyboard: the widget is
// told it is active a moment before the window has the focus that key events go to.
inline bool make_active(QWidget* w)
{
    w->activateWindow();
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return QTest::qWaitForWindowActive(w);
    return QTest::qWaitFor(
        [w] { return w->isActiveWindow() && QGuiApplication::focusWindow() == w->window()->windowHandle(); }, 5000);
}

} // namespace dso::test
