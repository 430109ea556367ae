// SPDX-License-Identifier: MIT
#include "widget_support.h"
#include "main_frm.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &c, 1);
}

// Without a display Qt would abort with a terse message; say plainly what is missing instead.
bool display_missing()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0)
        return false;  // offscreen, vnc, ... need no display
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return !(x && *x) && !(w && *w);
}

} // namespace

int main(int argc, char* argv[])
{
    if (display_missing()) {
        std::fputs("dso-scope: no graphical display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                   "Start it from a desktop session, or over ssh with X forwarding (ssh -X).\n"
                   "To try it without a screen: QT_QPA_PLATFORM=offscreen dso-scope\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dso-scope"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.dso_scope.DsoScope"));

    // SIGTERM and SIGINT end the program the way Exit does, so the port is closed cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) == 0) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });

    dso::install_chinese_translations();
    dso::main_frm w;
    QObject::connect(&w, &dso::main_frm::exit_requested, &app, [] { QCoreApplication::exit(0); });
    w.show();
    return QApplication::exec();
}
