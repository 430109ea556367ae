// SPDX-License-Identifier: MIT
// The promise the receive path makes to the rest of the window: however many bytes wait, the
// window thread goes back to its event loop every few ms, so the 20 ms status tick keeps
// ticking through a burst of megabytes.
#include "frame_generator.h"
#include "instrument_line.h"
#include "main_frm.h"
#include "run_until.h"
#include "serial_control.h"
#include "widget_support.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <time.h>

using dso::main_frm;

namespace {

qint64 thread_cpu_ns()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

class tst_status_tick : public QObject {
    Q_OBJECT

    std::optional<dso::answering_dialogs> answers;

private slots:
    void init()
    {
        answers.emplace(dso::dialog_answers{
            .message = [](const dso::message_request& m) { qWarning("%s", qPrintable(m.text)); }});
    }
    void cleanup() { answers.reset(); }

    void ticks_through_a_burst_of_megabytes()
    {
        main_frm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        instrument_line line;
        w.comm().set_device(line.name);
        w.open_comm_click();
        QVERIFY(w.comm().is_open());

        // 39 MB of frames, all waiting in the input buffer at once, as after the window was busy
        // for a while (a dialog, a large save) while a fast line kept streaming. The window
        // takes them at some 250 MB/s here: fed in one piece, they would hold it for 150 ms.
        const std::size_t frames = 3'000'000;
        dso::sim::frame_params p;
        p.wave = dso::sim::waveform::noise;
        const std::vector<std::uint8_t> burst = dso::sim::frame_generator(p).frames(frames);
        const auto size = qsizetype(burst.size());
        std::thread writer([&] { line.write_all(reinterpret_cast<const char*>(burst.data()), size); });
        QElapsedTimer waited;
        waited.start();
        while (w.comm().waiting() < size && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.join();
        QCOMPARE(w.comm().waiting(), size);

        // Measured in the window thread's own CPU time, which a loaded machine does not
        // stretch: between two ticks the thread can have worked no longer than the tick's
        // 20 ms plus one slice and one round of events. Wall time is shown as well.
        struct tick {
            qint64 wall, cpu;
        };
        std::vector<tick> ticks;
        QElapsedTimer clock;
        connect(&w.squ_timer(), &QTimer::timeout, this,
                [&] { ticks.push_back({clock.nsecsElapsed(), thread_cpu_ns()}); });
        clock.start();
        ticks.push_back({0, thread_cpu_ns()});  // the tick is overdue now: the wait for the first counts
        const auto want = std::int32_t(frames * 4);
        QVERIFY(run_until([&] { return w.state().rece_count == want; }, 120000));
        const qint64 drained = clock.nsecsElapsed();
        const qint64 drained_cpu = thread_cpu_ns();
        ticks.push_back({drained, drained_cpu});  // the gap from the last tick to the end counts too

        qint64 wall_gap = 0, cpu_gap = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            wall_gap = std::max(wall_gap, ticks[i].wall - ticks[i - 1].wall);
            cpu_gap = std::max(cpu_gap, ticks[i].cpu - ticks[i - 1].cpu);
        }
        qInfo("%lld bytes taken in %.0f ms; %zu ticks; largest gap %.1f ms, %.1f ms of the window thread's CPU",
              static_cast<long long>(size), double(drained) / 1e6, ticks.size() - 2, double(wall_gap) / 1e6,
              double(cpu_gap) / 1e6);
        QVERIFY2(cpu_gap < 50'000'000,
                 qPrintable(QStringLiteral("%1 ms of work between two ticks").arg(double(cpu_gap) / 1e6)));
    }
};

QTEST_MAIN(tst_status_tick)
#include "tst_status_tick.moc"
