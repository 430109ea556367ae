// SPDX-License-Identifier: MIT
#pragma once

// The window's file dialog: the few properties and two methods that the file commands use, with
// the dialog seam underneath. After show_open or show_save, file_name holds the full path the
// user chose, or still what it held before (the commands set the empty text) when the user
// cancelled. The properties keep their values between commands.

#include "dialogs.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace dso {

// The titles of the open and save dialogs, which their progress boxes carry too.
inline constexpr char16_t open_wave_title[] = u"打开波形文件";
inline constexpr char16_t save_wave_title[] = u"保存波形文件";

class file_dialog {
public:
    QString dialog_title;
    QString init_dir;
    QString file_name;
    // Windows filter syntax: "description|pattern|description|pattern", patterns separated by
    // ";". A text with no "|" at all, like "(*.txt)", names its patterns in parentheses.
    QString filter;

    void show_open(QWidget* parent);
    void show_save(QWidget* parent);

    // The dialog that show_open (save false) or show_save would show now.
    file_request request(bool save) const;

    // The folder of the file last chosen in this dialog; empty until then. A save starts there.
    const QString& last_folder() const { return last_folder_; }

private:
    void show(QWidget* parent, bool save);

    QString last_folder_;
};

// Windows filter text to Qt name filters. "(*.txt)" alone offers "文档文件(*.txt)" and
// "所有文件(*)".
QStringList qt_name_filters(const QString& windows_filter);

// A folder named in Windows terms, as a folder here: a drive path such as "c:\" (no such thing on
// Linux) becomes the home folder, and so does an empty or missing folder.
QString local_folder(const QString& init_dir);

} // namespace dso
