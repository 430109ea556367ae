// SPDX-License-Identifier: MIT
#pragma once
// Runs a real event loop until a condition holds, as the program's own loop runs. QTRY_* and
// QTest::qWait sleep up to 10 ms between rounds of events, which hides how often and how
// promptly the program is woken.

#include <QEventLoop>
#include <QTimer>

#include <functional>

// true when the condition held before timeout_ms.
inline bool run_until(const std::function<bool()>& done, int timeout_ms)
{
    if (done())
        return true;
    QEventLoop loop;
    bool timed_out = false;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeout_ms, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    loop.exec();
    return !timed_out || done();
}
