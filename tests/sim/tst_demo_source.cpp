// SPDX-License-Identifier: MIT
// The built-in demonstration signal, opened the way the window opens any line.

#include "demo_source.h"
#include "frame_generator.h"
#include "line_fixture.h"
#include "paced_writer.h"
#include "pty_pair.h"
#include "serial_control.h"

#include <QTest>

#include <poll.h>
#include <thread>

using namespace dso;

class tst_demo_source : public QObject {
    Q_OBJECT

private slots:
    void gives_valid_frames();
    void stops_while_nobody_reads();
    void restarts();
};

void tst_demo_source::gives_valid_frames()
{
    demo_source demo;
    QVERIFY(demo.device().empty());
    QVERIFY2(demo.start(), demo.error().c_str());
    QVERIFY(demo.running());
    QVERIFY(demo.device().rfind("/dev/", 0) == 0);

    serial_control comm;
    test::configure_like_window(comm, QString::fromStdString(demo.device()));
    comm.set_settings(*parse_settings("115200,N,8,1"));
    test::collector rx(comm);
    {
        const auto e = comm.open();
        QVERIFY2(!e, test::why(e));
    }

    const int frames = 250; // a full sweep and a bit: about 0.3 s at 115200 baud
    QTRY_VERIFY_WITH_TIMEOUT(rx.got.size() >= frames * 13 + 13, 20000);
    comm.close();

    // Start at the first frame boundary: every frame from there on is whole and valid.
    const QByteArray marks("\x24\x43\x02", 3);
    const qsizetype start = rx.got.indexOf(marks);
    QVERIFY(start >= 0 && start < 13);
    std::vector<std::uint8_t> samples;
    for (int f = 0; f < frames; ++f) {
        const auto* fr = reinterpret_cast<const std::uint8_t*>(rx.got.constData() + start + f * 13);
        QVERIFY2(sim::is_valid_frame(fr, 13), qPrintable(QString::number(f)));
        // 50 Hz signal, 5 KHz sampling.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(fr + 3), 6), QByteArray::fromHex("003200000514"));
        samples.insert(samples.end(), fr + 9, fr + 13);
    }
    // A sine of 100 samples a cycle around the middle of the range.
    for (std::size_t k = 0; k + 100 < samples.size(); ++k)
        QCOMPARE(samples[k + 100], samples[k]);
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    QCOMPARE(int(*lo), 28);
    QCOMPARE(int(*hi), 228);

    demo.stop();
    QVERIFY(!demo.running());
    QVERIFY(demo.device().empty());
}

void tst_demo_source::stops_while_nobody_reads()
{
    // Nobody opens the line: the pty fills up (it queues about 18 KB) and the writer waits
    // for room. stop() must still end it.
    demo_source demo;
    QVERIFY2(demo.start(), demo.error().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(demo.bytes_written() >= 16384, 20000);
    demo.stop();
    QVERIFY(!demo.running());

    // The writer underneath, on a line that is full for certain.
    sim::pty_pair pty;
    std::atomic<bool> stop{false};
    sim::paced_writer::result result = sim::paced_writer::result::done;
    std::thread t([&] {
        const std::vector<std::uint8_t> lots(1 << 20, 0x55);
        sim::paced_writer w(pty.master(), 0.0);
        result = w.write(lots, stop);
    });
    const auto line_full = [&] {
        pollfd p{pty.master(), POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
    };
    QTRY_VERIFY(line_full());
    stop = true;
    t.join();
    QCOMPARE(result, sim::paced_writer::result::stopped);
}

void tst_demo_source::restarts()
{
    demo_source demo;
    QVERIFY(demo.start());
    const std::string first = demo.device();
    QVERIFY(demo.start()); // already running: same line
    QCOMPARE(demo.device(), first);
    demo.stop();
    demo.stop(); // stopping twice is fine
    QVERIFY(demo.start());
    serial_control comm;
    test::configure_like_window(comm, QString::fromStdString(demo.device()));
    test::collector rx(comm);
    {
        const auto e = comm.open();
        QVERIFY2(!e, test::why(e));
    }
    QTRY_VERIFY(rx.got.size() >= 26);
    QVERIFY(rx.got.contains(QByteArray("\x24\x43\x02", 3)));
}

QTEST_GUILESS_MAIN(tst_demo_source)
#include "tst_demo_source.moc"
