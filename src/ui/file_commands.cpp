// SPDX-License-Identifier: MIT
#include "file_commands.h"

#include "wave_file.h"
#include "wave_io.h"
#include "widget_support.h"

#include <QMessageBox>
#include <QString>

namespace dso {

void show_file_error(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromUtf16(app_name), text, QMessageBox::Ok, parent);
    box.exec();
}

bool save_file(QWidget* parent, file_dialog& dlg, const scope_state& s, const receive_log& log)
{
    dlg.FileName.clear();
    dlg.Filter = QStringLiteral("文档文件(*.txt)|*.txt");
    // The open command leaves its own title behind; a save dialog says what it does.
    dlg.DialogTitle = QStringLiteral("保存波形文件");
    dlg.ShowSave(parent);
    if (dlg.FileName.isEmpty())
        return false;

    // The state as it stands when the dialog has closed.
    const std::string bytes = wave_file_bytes(s, log);
    QString error;
    if (!save_wave_file(dlg.FileName, bytes, error)) {
        show_file_error(parent, error);
        return false;
    }
    return true;
}

bool open_file(QWidget* parent, file_dialog& dlg, scope_state& s, const std::function<void()>& redraw)
{
    dlg.DialogTitle = QStringLiteral("打开波形文件");
    dlg.InitDir = QStringLiteral("c:\\");
    dlg.FileName.clear();
    dlg.Filter = QStringLiteral("(*.txt)");
    dlg.ShowOpen(parent);
    if (dlg.FileName.isEmpty())
        return false;
    return load_file(parent, dlg.FileName, s, redraw);
}

bool load_file(QWidget* parent, const QString& path, scope_state& s, const std::function<void()>& redraw)
{
    QString error;
    const std::optional<wave_data> data = load_wave_file(path, error);
    if (!data) {
        show_file_error(parent, error);
        return false;
    }
    apply_wave_load(s, *data);
    if (redraw)
        redraw();
    return true;
}

} // namespace dso
