// SPDX-License-Identifier: MIT
#pragma once

// The one seam through which the window asks or tells the user anything: message boxes, file
// dialogs, and the progress box of long work. Tests answer here in place of the user, so no
// test needs a modal loop it cannot see the end of.

#include "job_control.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dso {

struct message_request {
    QWidget* parent = nullptr;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// A file dialog as it is to be shown.
struct file_request {
    QWidget* parent = nullptr;
    bool save = false;
    QString title;
    QString folder;            // an existing folder
    QStringList name_filters;  // Qt's form: "描述(*.txt)"
    QString suggested_name;    // the name field's start text; empty for none
    QString default_suffix;    // save: added to a name typed without one ("txt")
};

// The box long work shows: what is being done, a bar, and a button that cancels it. It stays
// up, modal, until the work has really stopped, so nothing else starts meanwhile.
class progress_box : public QDialog {
    Q_OBJECT

public:
    progress_box(QWidget* parent, const QString& title, const QString& label);

    void set_progress(std::uint64_t done, std::uint64_t total);
    QPushButton* cancel_button() const { return cancel_; }
    bool cancel_requested() const { return cancelled_; }

signals:
    void cancel_clicked();

protected:
    // Escape and the close box cancel the work too, and never merely hide the box.
    void reject() override;

private:
    void request_cancel();

    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelled_ = false;
};

// Long work waits this long before its progress box appears; quicker work shows none.
inline constexpr int progress_delay_ms = 300;

// What tests answer in place of the user. A member left empty shows the real dialog.
struct dialog_answers {
    std::function<void(const message_request&)> message{};
    std::function<QString(const file_request&)> file{};  // the chosen path, or empty for a cancel
    std::function<void(progress_box&)> progress{};       // the box has just appeared
    int progress_delay_ms = -1;                        // when >= 0, in place of the program's
};

// Answers dialogs for as long as it lives, then puts back the answers that were there before.
class answering_dialogs {
public:
    explicit answering_dialogs(dialog_answers answers);
    ~answering_dialogs();
    answering_dialogs(const answering_dialogs&) = delete;
    answering_dialogs& operator=(const answering_dialogs&) = delete;

private:
    dialog_answers previous_;
};

// A modal message box with an OK button.
void show_message(QWidget* parent, const QString& title, const QString& text,
                  QMessageBox::Icon icon = QMessageBox::NoIcon);

// The file the user chose, as an absolute path; empty when the dialog was cancelled.
QString choose_file(const file_request& r);

enum class job_end { finished, cancelled };

// Runs work(job) on a worker thread; the window meanwhile goes on painting, receiving and
// ticking, but takes no input. Past the progress delay a modal progress box shows how far the
// work is and lets the user cancel it: job.step() then returns false. Returns once the work has
// ended: cancelled when a cancel was asked for (the work may still have finished), also when the
// program is quitting. `work` must touch nothing the window thread uses meanwhile.
job_end run_job(QWidget* parent, const QString& title, const QString& label,
                const std::function<void(job_control&)>& work);

} // namespace dso
