// SPDX-License-Identifier: MIT
#include "command_line.h"
#include "display_check.h"
#include "end_signals.h"
#include "file_messages.h"
#include "tick_log.h"
#include "widget_support.h"
#include "main_frm.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Read so that a file's name goes back to the very bytes it was given as (see name_text).
QStringList arguments_of(int argc, char* argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << dso::name_text(argv[i]);
    return list;
}

// A relative name as the file's full name, for the messages; its bytes are kept as they are.
std::string full_name(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return name;
    std::string dir(4096, '\0');
    if (!::getcwd(dir.data(), dir.size()))
        return name;
    dir.resize(std::strlen(dir.c_str()));
    std::string_view rest = name;
    while (rest.substr(0, 2) == "./")
        rest.remove_prefix(2);
    return (dir == "/" ? dir : dir + "/") + std::string(rest);
}

// Help, the version and usage errors are printed without a window, and so without a display.
int answer_without_window(int argc, char* argv[], const dso::command_line& c)
{
    QCoreApplication app(argc, argv);
    dso::install_chinese_translations();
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

} // namespace

int main(int argc, char* argv[])
{
    dso::command_line request = dso::parse_command_line(arguments_of(argc, argv));
    // Without a display Qt would abort with a terse message; say plainly what is missing instead.
    const dso::display_check display = dso::check_display(argc, argv, [](const char* name) { return std::getenv(name); });
    const bool no_display = display.what != dso::display_check::verdict::reachable;
    // Qt's own options (-platform, -style, ...) only count once QApplication has taken them.
    if (request.what == dso::command_line::action::help || request.what == dso::command_line::action::version
        || (request.what == dso::command_line::action::error && no_display))
        return answer_without_window(argc, argv, request);
    if (no_display) {
        std::fputs(dso::display_message(display).c_str(), stderr);
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dso-scope"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.dso_scope.DsoScope"));
    dso::install_chinese_translations();
    dso::keep_qt_settings_for_this_run();
    // Read again without the options Qt has taken out of argv, from the bytes.
    request = dso::parse_command_line(arguments_of(argc, argv));
    if (request.what != dso::command_line::action::run) {
        std::fputs(dso::command_line_error_text(request).toUtf8().constData(), stderr);
        return 2;
    }

    dso::end_on_signals(app);

    dso::main_frm w;
    QObject::connect(&w, &dso::main_frm::exit_requested, &app, [] { QCoreApplication::exit(0); });
    dso::log_status_ticks(w.squ_timer());
    w.show();
    // A file named on the command line opens once the window is up, as the menu's open would
    // open it: by its full name, and a bad file gets the same message.
    if (!request.file.isEmpty()) {
        const std::string path = full_name(dso::name_bytes(request.file));
        QTimer::singleShot(0, &w, [&w, path] { w.open_file_path(path); });
    }
    return QApplication::exec();
}
