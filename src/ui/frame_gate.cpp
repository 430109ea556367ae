// SPDX-License-Identifier: MIT
#include "frame_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace dso {

frame_gate::frame_gate(QWidget* window) : QObject(window), window_(window)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &frame_gate::release);
    clock_.start();
    window_->installEventFilter(this);
}

qint64 frame_gate::frame_ns() const
{
    const QScreen* sc = window_->screen();
    const double hz = sc && sc->refreshRate() > 1.0 ? sc->refreshRate() : 60.0;
    return qint64(1e9 / hz);
}

void frame_gate::passed(qint64 next_due)
{
    ++passes_;
    next_due_ns_ = next_due;
    if (watcher_)
        watcher_(std::chrono::steady_clock::now() + std::chrono::nanoseconds(next_due - clock_.nsecsElapsed()),
                 std::chrono::nanoseconds(frame_ns()));
}

void frame_gate::frame_ready(std::chrono::nanoseconds within)
{
    const qint64 now = clock_.nsecsElapsed();
    if (now < next_due_ns_ - within.count())
        return;
    if (timer_.isActive()) {
        timer_.stop();
        release();
        return;
    }
    ready_for_ns_ = next_due_ns_;
}

void frame_gate::release()
{
    // While requests keep coming the frames follow a steady beat, so that a timer firing a
    // little late (it counts whole milliseconds) costs no frame; a release later than a whole
    // frame starts the beat again.
    const qint64 now = clock_.nsecsElapsed();
    const qint64 frame = frame_ns();
    passed(now - next_due_ns_ < frame ? next_due_ns_ + frame : now + frame);
    releasing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    releasing_ = false;
}

bool frame_gate::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != window_ || e->type() != QEvent::UpdateRequest || releasing_)
        return false;
    if (timer_.isActive())
        return true;  // the held request will paint this too
    const qint64 now = clock_.nsecsElapsed();
    if (now >= next_due_ns_) {
        passed(now + frame_ns());
        return false;
    }
    if (ready_for_ns_ == next_due_ns_) {
        passed(next_due_ns_ + frame_ns());
        return false;
    }
    const qint64 wait_ns = next_due_ns_ - now;
    timer_.start(int((wait_ns + 999'999) / 1'000'000));
    return true;
}

} // namespace dso
