// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

namespace dso {

// Holds a window's repaints to at most one pass, and so one flush to the screen, per display
// frame. Qt paints the dirty widgets of a window and flushes them when an update request
// reaches the window, once for every pass of the event loop that asked for a repaint; the
// plot, the status panel's 20 ms refresh and the log box would each flush on their own. The
// gate lets a request through when a frame has passed since the last one and keeps any other
// until the next frame is due, when everything that became dirty meanwhile is painted and
// flushed together. After a quiet spell the first request goes through at once.
class frame_gate : public QObject {
public:
    explicit frame_gate(QWidget* window);

    // Told at every pass when the next frame is due and how long a frame lasts, so that work
    // for the next picture can be timed to be done just before it. Called on the window's
    // thread.
    using beat_watcher =
        std::function<void(std::chrono::steady_clock::time_point next, std::chrono::nanoseconds frame)>;
    void set_beat_watcher(beat_watcher w) { watcher_ = std::move(w); }

    // The work timed for the next frame is done. When that frame is due within `within`, it is
    // painted now, keeping its place on the beat, rather than at a wake of its own a moment
    // later: whatever is held goes at once, and so does the next request before the frame is
    // due.
    void frame_ready(std::chrono::nanoseconds within);

    // Update passes let through since the gate was made (tests).
    quint64 passes() const { return passes_; }
    // A request is being held for the next frame.
    bool holding() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    qint64 frame_ns() const;
    void passed(qint64 next_due);
    void release();

    QWidget* window_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 next_due_ns_ = 0;
    qint64 ready_for_ns_ = -1;  // the due time of a frame whose work is done, else -1
    bool releasing_ = false;
    quint64 passes_ = 0;
    beat_watcher watcher_;
};

} // namespace dso
