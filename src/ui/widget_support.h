// SPDX-License-Identifier: MIT
#pragma once

#include "dialogs.h"

#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

namespace dso {

// The program's name, the title of every message box; and the window's caption.
inline constexpr char16_t app_name[] = u"数字存储示波器";
inline constexpr char16_t window_caption[] = u"数字存储示波器 v" DSO_VERSION;

// Maps the layout's font families onto faces Debian ships: "宋体" to a Song-style CJK face,
// "MS Sans Serif" to a sans face. Safe to call more than once.
void install_font_substitutions();

// Qt's own texts (the OK of a message box, the file dialog) in Simplified Chinese, like the
// rest of the window, whatever the system's language. Nothing happens when Debian's
// qt6-translations-l10n is missing.
void install_chinese_translations();

// "宋体" at a point size, with the weight the layout gives.
QFont song_font(double point_size, bool bold = false);

// Points Qt's user settings, for the rest of the program's run, at a folder of its own in the
// temporary folder that goes when the program ends. Call before any dialog is made.
void keep_qt_settings_for_this_run();

// The window's icon: one picture as four images, 16, 32, 48 and 64 px square.
QIcon app_icon();

} // namespace dso
