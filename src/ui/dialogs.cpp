// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <thread>

namespace dso {

namespace {

dialog_answers& answers()
{
    static dialog_answers a;
    return a;
}

// The work's side of run_job: it writes how far it is, the window thread reads it.
class shared_job : public job_control {
public:
    bool step(std::uint64_t done, std::uint64_t total) override
    {
        done_.store(done, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        return !cancel_.load(std::memory_order_acquire);
    }
    void cancel() { cancel_.store(true, std::memory_order_release); }
    std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }
    std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> cancel_{false};
};

} // namespace

progress_box::progress_box(QWidget* parent, const QString& title, const QString& label) : QDialog(parent)
{
    setObjectName(QStringLiteral("progress_box"));
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    label_ = new QLabel(label, this);
    label_->setObjectName(QStringLiteral("progress_label"));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cancel_job"));
    connect(cancel_, &QPushButton::clicked, this, &progress_box::request_cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

void progress_box::set_progress(std::uint64_t done, std::uint64_t total)
{
    const std::uint64_t permille = total == 0 ? 0 : std::min(done, total) * 1000 / total;
    bar_->setValue(static_cast<int>(permille));
}

void progress_box::reject()
{
    request_cancel();
}

void progress_box::request_cancel()
{
    if (cancelled_)
        return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    label_->setText(QStringLiteral("正在取消……"));
    emit cancel_clicked();
}

answering_dialogs::answering_dialogs(dialog_answers a) : previous_(std::move(answers()))
{
    answers() = std::move(a);
}

answering_dialogs::~answering_dialogs()
{
    answers() = std::move(previous_);
}

void show_message(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon)
{
    if (answers().message) {
        answers().message(message_request{parent, title, text, icon});
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

QString choose_file(const file_request& r)
{
    QString chosen;
    if (answers().file) {
        chosen = answers().file(r);
    } else {
        QFileDialog d(r.parent, r.title, r.folder);
        d.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // An open only offers files that exist; a save asks before replacing one (Qt's default).
        d.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!r.name_filters.isEmpty())
            d.setNameFilters(r.name_filters);
        if (r.save)
            d.setDefaultSuffix(r.default_suffix);
        if (!r.suggested_name.isEmpty())
            d.selectFile(r.suggested_name);
        if (d.exec() == QDialog::Accepted)
            chosen = d.selectedFiles().value(0);
    }
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

job_end run_job(QWidget* parent, const QString& title, const QString& label,
                const std::function<void(job_control&)>& work)
{
    const int delay = answers().progress_delay_ms >= 0 ? answers().progress_delay_ms : progress_delay_ms;
    shared_job job;
    bool cancel_asked = false;
    std::unique_ptr<progress_box> box;
    auto show_box = [&] {
        box = std::make_unique<progress_box>(parent, title, label);
        QObject::connect(box.get(), &progress_box::cancel_clicked, box.get(), [&] {
            cancel_asked = true;
            job.cancel();
        });
        box->set_progress(job.done(), job.total());
        box->show();
        if (answers().progress)
            answers().progress(*box);
    };
    // With no delay the box comes before the work starts, so a cancel at once reaches its first step.
    if (delay == 0)
        show_box();

    QEventLoop loop;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work(job);
        finished.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });

    // Until the box is up the window paints, receives and ticks, but takes no clicks or keys:
    // nothing the user does can start a second command in the middle of this one. Once it is
    // up, being modal, it keeps them off the window itself.
    if (!box) {
        bool timed_out = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timed_out = true;
            loop.quit();
        });
        timer.start(delay);
        if (!finished.load(std::memory_order_acquire))
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (timed_out && !finished.load(std::memory_order_acquire))
            show_box();
    }
    if (box && !finished.load(std::memory_order_acquire)) {
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, box.get(), [&] { box->set_progress(job.done(), job.total()); });
        tick.start(50);
        loop.exec();
    }
    if (!finished.load(std::memory_order_acquire)) {
        // The event loop is ending: the program quits. Stop the work and wait for it.
        cancel_asked = true;
        job.cancel();
    }
    worker.join();
    return cancel_asked ? job_end::cancelled : job_end::finished;
}

} // namespace dso
