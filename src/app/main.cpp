// SPDX-License-Identifier: MIT
#include "command_line.h"
#include "widget_support.h"
#include "main_frm.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <charconv>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <ctime>
#include <fcntl.h>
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
bool display_missing(int argc, char* argv[])
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0)
        return false;  // offscreen, vnc, ... need no display
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return !(x && *x) && !(w && *w);
}

QStringList arguments_of(int argc, char* argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

// Help, the version and usage errors are printed without a window, and so without a display.
int answer_without_window(int argc, char* argv[], const dso::command_line& c)
{
    QCoreApplication app(argc, argv);
    QTranslator qt_words;
    if (qt_words.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_words);
    switch (c.what) {
    case dso::command_line::action::help:
        std::fputs(dso::command_line_help().toUtf8().constData(), stdout);
        return 0;
    case dso::command_line::action::version:
        std::fputs(dso::command_line_version().toUtf8().constData(), stdout);
        return 0;
    default:
        // Parsed again now that Qt's own words are in Chinese.
        std::fputs(dso::command_line_error_text(dso::parse_command_line(arguments_of(argc, argv))).toUtf8().constData(),
                   stderr);
        return 2;
    }
}

// Opt-in, for the benchmarks: DSO_SCOPE_TICK_LOG names a file that gets, for every status
// tick, the CLOCK_MONOTONIC time in ns at which its handling ended, one line each. The times
// are written a few dozen at a time (about every half second) and at exit: a write of its own
// at every tick cost about a third of the idle window's CPU, which the benchmark would count
// as the program's.
void log_status_ticks(QTimer& timer)
{
    const char* path = std::getenv("DSO_SCOPE_TICK_LOG");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Written out by the batch, and what is left when the timer, and with it this, goes.
    struct tick_lines {
        int fd = -1;
        std::string text;
        void write_out()
        {
            if (!text.empty())
                [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
            text.clear();
        }
        ~tick_lines()
        {
            write_out();
            ::close(fd);
        }
    };
    constexpr int ticks_a_write = 25;
    auto lines = std::make_shared<tick_lines>();
    lines->fd = fd;
    lines->text.reserve(ticks_a_write * 21);
    QObject::connect(&timer, &QTimer::timeout, &timer, [lines, n = 0]() mutable {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        char line[32];
        auto r = std::to_chars(line, line + sizeof line - 1, std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec);
        *r.ptr++ = '\n';
        lines->text.append(line, r.ptr);
        if (++n % ticks_a_write == 0)
            lines->write_out();
    });
}

} // namespace

int main(int argc, char* argv[])
{
    dso::command_line request = dso::parse_command_line(arguments_of(argc, argv));
    const bool no_display = display_missing(argc, argv);
    // Qt's own options (-platform, -style, ...) only count once QApplication has taken them.
    if (request.what == dso::command_line::action::help || request.what == dso::command_line::action::version
        || (request.what == dso::command_line::action::error && no_display))
        return answer_without_window(argc, argv, request);
    if (no_display) {
        std::fputs("dso-scope: 找不到图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）。\n"
                   "请在桌面会话中启动，或经带 X 转发的 ssh（ssh -X）启动。\n"
                   "没有屏幕时也可试用：QT_QPA_PLATFORM=offscreen dso-scope\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dso-scope"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.dso_scope.DsoScope"));
    dso::install_chinese_translations();
    dso::keep_qt_settings_for_this_run();
    request = dso::parse_command_line(QCoreApplication::arguments());
    if (request.what != dso::command_line::action::run) {
        std::fputs(dso::command_line_error_text(request).toUtf8().constData(), stderr);
        return 2;
    }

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

    dso::main_frm w;
    QObject::connect(&w, &dso::main_frm::exit_requested, &app, [] { QCoreApplication::exit(0); });
    log_status_ticks(w.squ_timer());
    w.show();
    // A file named on the command line opens once the window is up, as the menu's open would
    // open it: by its full name, and a bad file gets the same message.
    if (!request.file.isEmpty()) {
        const QString path = QFileInfo(request.file).absoluteFilePath();
        QTimer::singleShot(0, &w, [&w, path] { w.open_file_path(path); });
    }
    return QApplication::exec();
}
