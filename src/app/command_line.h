// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace dso {

// What the program's arguments ask for.
struct command_line {
    enum class action { run, help, version, error };
    action what = action::run;
    QString file;   // a waveform file to open right after start-up, or empty
    QString error;  // for action::error: what is wrong, in the window's language
};

// Reads the arguments (the program's name first). Needs no application object: the choice
// between printing and starting a window is made before any display is touched.
command_line parse_command_line(const QStringList& arguments);

// The texts --help and --version print, and the usage error with its hint. Need a
// QCoreApplication, whose first argument names the program in the usage line.
QString command_line_help();
QString command_line_version();
QString command_line_error_text(const command_line& c);

} // namespace dso
