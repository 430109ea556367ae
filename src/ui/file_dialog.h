// SPDX-License-Identifier: MIT
#pragma once

// The window's file dialog: the few properties and two methods that the file commands use, with
// Qt's file dialog underneath. After ShowOpen or ShowSave, FileName holds the full path the user
// chose, or still what it held before (the commands set the empty text) when the user cancelled.
// The properties keep their values between commands.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace dso {

class file_dialog {
public:
    QString DialogTitle;
    QString InitDir;
    QString FileName;
    // Windows filter syntax: "description|pattern|description|pattern", patterns separated by
    // ";". A text with no "|" at all, like "(*.txt)", names its patterns in parentheses.
    QString Filter;

    void ShowOpen(QWidget* parent);
    void ShowSave(QWidget* parent);

    // What a dialog shown now would look like; ShowOpen/ShowSave use exactly this.
    struct setup {
        bool save = false;
        QString title;
        QString folder;          // an existing folder
        QStringList name_filters;  // Qt's form: "描述(*.txt)"
        QString suggested_name;  // the name field's start text; empty for none
    };
    setup dialog_setup(bool save) const;

    // The folder of the file last chosen in this dialog; empty until then. A save starts there.
    const QString& last_folder() const { return last_folder_; }

    // Tests answer the dialog without showing it: when set, this is called instead of Qt's
    // dialog and returns the chosen path, or the empty text for a cancel.
    static std::function<QString(const file_dialog&, bool save)> answer_hook;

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
