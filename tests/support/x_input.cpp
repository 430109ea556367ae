// SPDX-License-Identifier: MIT
#include "x_input.h"

#include <QWidget>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace {

// Sends key presses and left clicks to the X server over a connection of its own, opened by the
// constructor and closed by the destructor. Keys go from Qt key or character to keysym, then to
// the keycode XTEST wants, with modifiers pressed around them. Each public call that sends
// something ends up in XSync, which waits until the server has processed the requests, not until
// the program under test has handled the events. Check ok() before sending, since the senders use
// the connection as it is.
Display* display(void* p)
{
    return static_cast<Display*>(p);
}

// Letters map to the lower-case keysym, so Key_C becomes XK_c and a capital needs ShiftModifier. A
// key outside the two ranges and the switch gives NoSymbol, so a test using a new key needs a case
// here.
KeySym keysym(Qt::Key k)
{
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return XK_a + static_cast<KeySym>(k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return XK_0 + static_cast<KeySym>(k - Qt::Key_0);
    switch (k) {
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_F4: return XK_F4;
    default: return NoSymbol;
    }
}

// XTEST reads the last argument as a delay in milliseconds; CurrentTime is 0, so the event goes
// out at once.
void send(Display* dpy, KeySym sym, bool down)
{
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down ? True : False, CurrentTime);
}

void chord(Display* dpy, const std::vector<KeySym>& modifiers, KeySym sym)
{
    for (KeySym m : modifiers)
        send(dpy, m, true);
    send(dpy, sym, true);
    send(dpy, sym, false);
    // Released in reverse, as nested keys: Control, Shift, key down and up, Shift, Control.
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        send(dpy, *m, false);
    XSync(dpy, False);
}

} // namespace

x_input::x_input() : dpy_(XOpenDisplay(nullptr))
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    ok_ = dpy_ && XTestQueryExtension(display(dpy_), &event_base, &error_base, &major, &minor);
}

x_input::~x_input()
{
    if (dpy_)
        XCloseDisplay(display(dpy_));
}

void x_input::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    std::vector<KeySym> held;
    if (modifiers & Qt::ControlModifier)
        held.push_back(XK_Control_L);
    if (modifiers & Qt::ShiftModifier)
        held.push_back(XK_Shift_L);
    if (modifiers & Qt::AltModifier)
        held.push_back(XK_Alt_L);
    chord(display(dpy_), held, keysym(key));
}

void x_input::type(const QString& ascii)
{
    Display* dpy = display(dpy_);
    for (QChar ch : ascii) {
        const auto sym = static_cast<KeySym>(ch.unicode());  // Latin-1 keysyms are their codes
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        // Level 0 is what the key gives without Shift. For "A" the key's level 0 is "a", which
        // differs, so Shift is held; for "a" it matches and no modifier is sent.
        const bool shifted = code != 0 && XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
        chord(dpy, shifted ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{}, sym);
    }
}

void x_input::click(const QWidget* w)
{
    click(w, w->rect().center());
}

void x_input::click(const QWidget* w, QPoint at)
{
    Display* dpy = display(dpy_);
    const QPoint g = w->mapToGlobal(at);
    // The pointer has to move first, because a button event carries no position. Screen -1 means
    // the one the pointer is on.
    XTestFakeMotionEvent(dpy, -1, g.x(), g.y(), CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
}

void x_input::focus(unsigned long window)
{
    Display* dpy = display(dpy_);
    XSetInputFocus(dpy, static_cast<Window>(window), RevertToParent, CurrentTime);
    XSync(dpy, False);
}
