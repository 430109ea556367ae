// SPDX-License-Identifier: MIT
// The hand-over from the reader thread to the window thread on a real line: while bytes flow
// the window is woken at most once per hand-over interval, however small the instrument's
// writes; after a quiet line the first bytes go at once. The reader itself reads a stream of
// small writes in far fewer reads than there are writes. While a display beat is told, the
// hand-overs come once a frame, just before it; once the beat is no longer told, the interval
// holds again.

#include "line_fixture.h"
#include "run_until.h"
#include "serial_control.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

using namespace dso;
using namespace std::chrono_literals;
using test::dev_of;

namespace {

// One write of the bytes to the master; true when they all went in.
bool write_now(const sim::pty_pair& pty, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(pty.master(), p, n);
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (w > 0) {
            p += w;
            n -= std::size_t(w);
        }
    }
    return true;
}

constexpr qint64 ms = 1'000'000;

// A display beat told to the control and renewed every frame, as a painting window does.
struct told_beat {
    using steady = std::chrono::steady_clock;
    told_beat(serial_control& comm, std::chrono::milliseconds length) : frame(length), beat0(steady::now() + length)
    {
        comm.set_display_beat(next_due(), frame);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &comm, [this, &comm] { comm.set_display_beat(next_due(), frame); });
        timer.start(frame);
    }
    steady::time_point next_due() const
    {
        const auto on = steady::now() - beat0;
        return beat0 + (on < steady::duration::zero() ? 0 : on / frame + 1) * frame;
    }
    const std::chrono::milliseconds frame;
    const steady::time_point beat0;
    QTimer timer;
};

} // namespace

class tst_serial_handover : public QObject {
    Q_OBJECT

private slots:
    void a_fast_feed_of_small_writes_wakes_the_window_seldom_data();
    void a_fast_feed_of_small_writes_wakes_the_window_seldom();
    void first_bytes_after_a_quiet_line_go_at_once_data();
    void first_bytes_after_a_quiet_line_go_at_once();
    void hand_overs_follow_a_display_beat_while_it_is_told();
    void a_fast_feed_of_small_writes_is_read_in_few_reads();
};

void tst_serial_handover::a_fast_feed_of_small_writes_wakes_the_window_seldom_data()
{
    QTest::addColumn<int>("write_size");
    QTest::newRow("one frame per write") << 13;
    QTest::newRow("104-byte writes") << 104;
}

void tst_serial_handover::a_fast_feed_of_small_writes_wakes_the_window_seldom()
{
    // For over a second the instrument writes small pieces with only a few microseconds
    // between them, so that nearly every piece is a read of its own. Each wake would have
    // been a cross-thread post per read.
    QFETCH(int, write_size);
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = test::noise_frames(60000, 21);  // 780 KB
    std::size_t writes = 0;
    std::thread writer([&] {
        const auto pause = 20us;
        for (std::size_t at = 0; at < sent.size(); at += std::size_t(write_size)) {
            const std::size_t n = std::min(std::size_t(write_size), sent.size() - at);
            if (!write_now(pty, sent.data() + at, n))
                return;
            ++writes;
            const auto until = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    });
    QVERIFY(run_until([&] { return rx.got.size() == qsizetype(sent.size()); }, 60000));
    writer.join();
    QCOMPARE(rx.got, test::as_bytes(sent));

    const qint64 span = rx.event_ns.back() - rx.event_ns.front();
    const qint64 interval = std::chrono::nanoseconds(serial_control::default_hand_over_interval).count();
    qInfo("%zu writes, %d wakes in %.0f ms", writes, rx.events(), double(span) / double(ms));
    // The interval is 3 ms; allow a wake every 2 ms, and one at either end.
    QVERIFY2(rx.events() <= span / (2 * ms) + 2,
             qPrintable(QStringLiteral("%1 wakes in %2 ms").arg(rx.events()).arg(span / ms)));
    QVERIFY(span >= interval);
}

void tst_serial_handover::first_bytes_after_a_quiet_line_go_at_once_data()
{
    QTest::addColumn<bool>("beat");
    QTest::newRow("by the interval") << false;
    QTest::newRow("on a display beat") << true;
}

void tst_serial_handover::first_bytes_after_a_quiet_line_go_at_once()
{
    // A long interval (and frame) makes "at once" and "batched" far apart, so that a loaded
    // machine cannot blur them.
    QFETCH(bool, beat);
    const auto interval = 400ms;
    const qint64 interval_ns = std::chrono::nanoseconds(interval).count();
    test::pty_line line;
    auto& [pty, comm] = line;
    comm.set_hand_over_interval(interval);
    test::collector rx(comm);
    std::optional<told_beat> told;
    if (beat)
        told.emplace(comm, interval);
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> f = test::noise_frames(3, 22);
    auto write_frame = [&](int k) {
        const qint64 t = rx.clock.nsecsElapsed();
        write_now(pty, f.data() + 13 * k, 13);
        return t;
    };

    // The first frame on a quiet line.
    const qint64 first = write_frame(0);
    QVERIFY(run_until([&] { return rx.got.size() == 13; }, 5000));
    QVERIFY2(rx.event_ns[0] - first < interval_ns / 2,
             qPrintable(QStringLiteral("%1 ms").arg(double(rx.event_ns[0] - first) / double(ms))));

    // The next right behind it waits for the interval.
    write_frame(1);
    QVERIFY(run_until([&] { return rx.got.size() == 26; }, 5000));
    QVERIFY2(rx.event_ns[1] - rx.event_ns[0] > interval_ns / 2,
             qPrintable(QStringLiteral("%1 ms").arg(double(rx.event_ns[1] - rx.event_ns[0]) / double(ms))));

    // After a quiet interval the next goes at once again.
    QTest::qWait(int(std::chrono::milliseconds(interval).count()) + 50);
    const qint64 third = write_frame(2);
    QVERIFY(run_until([&] { return rx.got.size() == 39; }, 5000));
    QVERIFY2(rx.event_ns[2] - third < interval_ns / 2,
             qPrintable(QStringLiteral("%1 ms").arg(double(rx.event_ns[2] - third) / double(ms))));
    QCOMPARE(rx.got, test::as_bytes(f));
    QCOMPARE(rx.events(), 3);
}

void tst_serial_handover::hand_overs_follow_a_display_beat_while_it_is_told()
{
    // One frame per write at the 115200 pace, nearly 900 writes a second. For a second a long
    // display beat is told, renewed each frame as a painting window does; then it is no longer
    // told. A long frame keeps "near the beat" and "every interval" far apart on a loaded
    // machine.
    using steady = std::chrono::steady_clock;
    constexpr auto frame = 40ms;
    constexpr auto told_for = 1000ms;
    constexpr auto untold_for = 600ms;
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    std::vector<steady::time_point> wakes;
    connect(&comm, &serial_control::bytes_waiting, &comm, [&] { wakes.push_back(steady::now()); });
    QVERIFY_OPENS(comm);

    told_beat beat(comm, frame);

    const std::vector<std::uint8_t> sent = test::noise_frames(1600, 24);  // 1.8 s at the pace
    std::atomic<bool> stop{false};
    std::thread writer([&] { test::write_in_pieces(pty, sent, 13, 11520.0, stop); });
    const steady::time_point told_until = steady::now() + told_for;
    QVERIFY(run_until([&] { return steady::now() >= told_until; }, 10000));
    beat.timer.stop();
    const steady::time_point untold_from = steady::now() + 4 * frame;  // the beat is stale by then
    QVERIFY(run_until([&] { return rx.got.size() == qsizetype(sent.size()); }, 60000));
    writer.join();
    QCOMPARE(rx.got, test::as_bytes(sent));

    // While told: about one wake a frame (the first bytes went at once), most of them within
    // a little of the lead before a frame.
    int told = 0;
    int near_beat = 0;
    for (std::size_t i = 1; i < wakes.size() && wakes[i] < told_until; ++i) {
        ++told;
        const auto slot = beat.beat0 - serial_control::display_beat_lead;
        auto off = (wakes[i] - slot) % frame;
        if (off < steady::duration::zero())
            off += frame;
        if (off > frame / 2)
            off -= frame;
        near_beat += off > -2ms && off < frame / 4;
    }
    const auto told_span = told_until - wakes.front();
    qInfo("told: %d wakes in %.0f ms, %d near the beat", told,
          double(std::chrono::duration_cast<std::chrono::milliseconds>(told_span).count()), near_beat);
    QVERIFY2(told <= told_span / frame + 2, qPrintable(QStringLiteral("%1 wakes").arg(told)));
    QVERIFY2(told >= told_span / frame / 2, qPrintable(QStringLiteral("%1 wakes").arg(told)));
    QVERIFY2(near_beat * 4 >= told * 3, qPrintable(QStringLiteral("%1 of %2 near the beat").arg(near_beat).arg(told)));

    // No longer told: the interval holds, many wakes a frame.
    const std::size_t untold = std::size_t(std::count_if(wakes.begin(), wakes.end(), [&](steady::time_point t) {
        return t >= untold_from && t < untold_from + untold_for - 4 * frame;
    }));
    const auto untold_span = untold_for - 4 * frame;
    qInfo("no longer told: %zu wakes in %lld ms", untold,
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(untold_span).count()));
    QVERIFY2(untold >= std::size_t(untold_span / (frame / 4)), qPrintable(QStringLiteral("%1 wakes").arg(untold)));
}

void tst_serial_handover::a_fast_feed_of_small_writes_is_read_in_few_reads()
{
    // 104-byte writes at the pace of a 12 Mbaud line, 1.2 MB/s, as the simulator and USB
    // adapters deliver them: some 11,500 a second. Woken for each, the reader would cost a
    // fifth of a core; it lets them gather instead, until the next hand-over or until the line
    // would fill half a device's buffer, whichever comes first.
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = test::noise_frames(46160, 23);  // 600 KB: 0.5 s
    constexpr std::size_t write_size = 104;
    const std::size_t writes = (sent.size() + write_size - 1) / write_size;
    const quint64 reads_before = comm.reads();
    std::thread writer([&] {
        const std::atomic<bool> stop{false};
        test::write_in_pieces(pty, sent, write_size, 1.2e6, stop);
    });
    QVERIFY(run_until([&] { return rx.got.size() == qsizetype(sent.size()); }, 60000));
    writer.join();
    const quint64 reads = comm.reads() - reads_before;
    QCOMPARE(rx.got, test::as_bytes(sent));

    qInfo("%zu writes, %llu reads", writes, static_cast<unsigned long long>(reads));
    QVERIFY2(reads * 4 <= writes, qPrintable(QStringLiteral("%1 reads of %2 writes").arg(reads).arg(writes)));
}

QTEST_GUILESS_MAIN(tst_serial_handover)
#include "tst_serial_handover.moc"
