// SPDX-License-Identifier: MIT
#include "file_commands.h"

#include "dialogs.h"
#include "file_io.h"
#include "file_messages.h"
#include "wave_file.h"
#include "widget_support.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace dso {

namespace {

// Saves and loads waveform files: the dialog supplies a name, the file work runs inside run_job
// and puts its result in a captured local, and that local is read only once run_job has returned.
// A cancel ends quietly with false, an error with a warning box and false. A load changes the plot
// state only after the whole file was accepted.
QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

void warn(QWidget* parent, const QString& text)
{
    show_message(parent, QString::fromUtf16(app_name), text, QMessageBox::Warning);
}

} // namespace

bool save_file(QWidget* parent, file_dialog& dlg, const scope_state& s, const receive_log& log)
{
    // A cancelled dialog leaves file_name untouched, so without this an earlier name would pass
    // for a new choice.
    dlg.file_name.clear();
    dlg.filter = QStringLiteral("文档文件(*.txt)|*.txt");
    // The open command leaves its own title behind; a save dialog says what it does.
    dlg.dialog_title = QString::fromUtf16(save_wave_title);
    dlg.show_save(parent);
    if (dlg.file_name.isEmpty())
        return false;

    // The recording as it stands now that the dialog has closed; reception goes on meanwhile.
    const std::string head = wave_file_head(s);
    // The worker writes from this snapshot, not from the log, which can still grow on the window
    // thread.
    const log_snapshot text = log.snapshot();
    const std::string path = QFile::encodeName(dlg.file_name).toStdString();
    file_error e;
    run_job(parent, QString::fromUtf16(save_wave_title), QStringLiteral("正在写入 “%1” ……").arg(shown(dlg.file_name)),
            [&](job_control& job) { e = save_wave_file(path, head, text, job); });
    // The writer's own result decides, not run_job's: a cancel that came after the file was
    // written still counts as saved.
    if (e.fault == file_fault::cancelled)
        return false;
    if (e) {
        warn(parent, save_error_text(shown(dlg.file_name), e));
        return false;
    }
    return true;
}

bool open_file(QWidget* parent, file_dialog& dlg, scope_state& s, const std::function<void()>& redraw)
{
    dlg.dialog_title = QString::fromUtf16(open_wave_title);
    dlg.init_dir = QStringLiteral("c:\\");
    dlg.file_name.clear();
    dlg.filter = QStringLiteral("(*.txt)");
    dlg.show_open(parent);
    if (dlg.file_name.isEmpty())
        return false;
    return load_file(parent, dlg.file_name, s, redraw);
}

bool load_file(QWidget* parent, const QString& path, scope_state& s, const std::function<void()>& redraw)
{
    return load_file(parent, QFile::encodeName(path).toStdString(), s, redraw);
}

bool load_file(QWidget* parent, const std::string& path, scope_state& s, const std::function<void()>& redraw)
{
    const QString name = shown_name(path);
    wave_file_load l;
    const job_end end = run_job(parent, QString::fromUtf16(open_wave_title), QStringLiteral("正在读取 “%1” ……").arg(name),
                                [&](job_control& job) { l = load_wave_file(path, job); });
    // Stricter than a save: a cancel asked for too late still throws away the data that was read.
    if (end == job_end::cancelled || l.io.fault == file_fault::cancelled)
        return false;
    if (l.io || !l.wave) {
        warn(parent, load_error_text(name, l.io, l.wave.error));
        return false;
    }
    const wave_data& d = *l.wave.data;
    apply_wave_load(s, d);
    if (redraw)
        redraw();
    // A recording of exactly max_file_samples values is loaded whole and gets no message.
    if (d.total_samples > static_cast<std::uint64_t>(max_file_samples))
        show_message(parent, QString::fromUtf16(app_name), long_recording_text(d.total_samples),
                     QMessageBox::Information);
    return true;
}

} // namespace dso
