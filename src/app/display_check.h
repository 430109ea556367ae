// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace dso {

// Whether the window has somewhere to appear, looked at before Qt's platform plugin is loaded:
// where none of the platforms Qt would try can connect, Qt aborts (SIGABRT, a core file) with
// a message about reinstalling; the program says what is missing instead.
struct display_check {
    enum class verdict {
        reachable,    // a display answers, or the platform needs none (offscreen, ...)
        none_set,     // neither DISPLAY nor WAYLAND_DISPLAY is set
        unreachable,  // what is set does not answer
    };
    verdict what = verdict::reachable;
    std::string tried;  // for unreachable: what was tried, e.g. "DISPLAY=:93"
};

// Looks at the platform Qt would pick (-platform, else QT_QPA_PLATFORM, else its own choice
// from DISPLAY, WAYLAND_DISPLAY and XDG_SESSION_TYPE) and connects to each display it would
// try: the X server's socket (/tmp/.X11-unix/X<n>, or TCP port 6000+n on a host) or the
// Wayland compositor's ($XDG_RUNTIME_DIR/$WAYLAND_DISPLAY). What it cannot read it leaves to Qt.
// `env` reads a variable of the environment (nullptr when unset).
display_check check_display(int argc, char* argv[], const std::function<const char*(const char*)>& env);

// What a user reads on standard error for a verdict other than reachable.
std::string display_message(const display_check& c);

} // namespace dso
