// SPDX-License-Identifier: MIT
// Live acquisition through the window over a real pseudo-terminal: the test plays the
// instrument on the master side, the window opens the slave with its switch.
#include "main_frm.h"
#include "window_fixture.h"
#include "plot_surface.h"
#include "instrument_line.h"
#include "serial_control.h"
#include "widget_support.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

using dso::main_frm;

namespace {

// A recording: frames with seeded random samples, and the log text they must leave.
struct recording {
    QByteArray bytes;
    std::string log;
    std::vector<std::uint8_t> samples;
};

recording make_recording(int frames, std::uint32_t seed, bool junk_between = false)
{
    recording r;
    std::mt19937 rng(seed);
    for (int f = 0; f < frames; ++f) {
        if (junk_between && f % 7 == 3)
            r.bytes.append("\x11\x43\x99", 3);  // dropped while waiting for the first mark
        const char head[] = {0x24, 0x43, 0x02, 12, 34, 20, 0, 50, 26};
        r.bytes.append(head, sizeof head);
        for (int k = 0; k < 4; ++k) {
            const auto v = static_cast<std::uint8_t>(rng() & 0xff);
            r.bytes.append(static_cast<char>(v));
            r.samples.push_back(v);
            r.log += std::to_string(v) + ' ';
        }
    }
    return r;
}

// Writes at the pace of a line of `baud` bauds (10 bits a byte), in small bursts as a UART would.
void write_paced(const instrument_line& pty, const QByteArray& bytes, int baud, std::atomic<bool>& done)
{
    using clock = std::chrono::steady_clock;
    const double bytes_per_s = baud / 10.0;
    const auto start = clock::now();
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const double due = std::chrono::duration<double>(clock::now() - start).count() * bytes_per_s;
        const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(due) - sent, bytes.size() - sent);
        if (n > 0) {
            pty.write_all(bytes.constData() + sent, n);
            sent += n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
}

} // namespace

class tst_live : public QObject, dso::test::window_fixture {
    Q_OBJECT

    QStringList messages;

    void open_on(const QString& device)
    {
        w->comm().set_device(device);
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("open_comm")), Qt::LeftButton);
        QVERIFY(w->comm().is_open());
    }

private slots:
    void init()
    {
        messages.clear();
        QVERIFY(open_window({.message = [this](const dso::message_request& m) { messages << m.text; }}));
    }
    void cleanup() { close_window(); }

    void frames_reach_the_state_the_log_and_the_panel()
    {
        instrument_line pty;
        open_on(pty.name);
        const auto rec = make_recording(150, 1, true);
        const auto renders_before = w->wave_pic().renders();
        QVERIFY(pty.write_all(rec.bytes));
        QTRY_COMPARE_WITH_TIMEOUT(w->state().rece_count, 600, 10000);
        QCOMPARE(w->log().text(), rec.log);
        QCOMPARE(w->state().write_pos, 600);
        QCOMPARE(w->state().trace_end, 600);
        for (int i = 0; i < 600; ++i)
            QCOMPARE(w->state().sample_buf[static_cast<std::size_t>(i)], float(rec.samples[static_cast<std::size_t>(i)]));
        QCOMPARE(w->state().signal_freq, 1234.0f);
        QCOMPARE(w->state().signal_unit, std::string("KHz"));
        QCOMPARE(w->state().sample_freq, 50.0f);
        QCOMPARE(w->state().sample_unit, std::string("Hz"));
        QTRY_COMPARE(w->findChild<QLabel*>(QStringLiteral("rece_quantity"))->text(), QStringLiteral("600"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("mess_sing"))->text(), QStringLiteral("1234"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("singunit"))->text(), QStringLiteral("KHz"));
        QVERIFY(w->wave_pic().redraw_requests() > 0);
        QVERIFY(messages.isEmpty());

        // What the screen shows: the trace of the last samples, painted without being asked.
        QTRY_VERIFY(w->wave_pic().renders() > renders_before);
        const QImage shown = w->wave_pic().grab().toImage();
        const int x = 300;  // sample 300 at zoom 1 in the 800-unit window
        const float v = w->state().sample_buf[300];
        const int y = qRound((300.0f - v) * float(shown.height()) / 600.0f);
        bool white = false;
        for (int dy = -3; dy <= 3 && !white; ++dy)
            white = QColor(shown.pixel(x * shown.width() / 800, std::clamp(y + dy, 0, shown.height() - 1))) ==
                    QColor(255, 255, 255);
        QVERIFY2(white, "the trace is not on screen");
    }

    void a_stalled_window_loses_nothing()
    {
        // 3 s without the window thread at 115200 baud is ~34 KB: far more than a UART or the
        // kernel would hold for a program that is not reading.
        instrument_line pty;
        open_on(pty.name);
        const auto rec = make_recording(3600, 2);  // ~4 s of line time
        std::atomic<bool> done{false};
        std::thread writer(write_paced, std::cref(pty), std::cref(rec.bytes), 115200, std::ref(done));
        QTest::qWait(300);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the window thread is busy
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
        writer.join();
        QTRY_COMPARE_WITH_TIMEOUT(w->state().rece_count, 3600 * 4, 20000);
        QCOMPARE(w->log().text(), rec.log);
    }

    void full_speed_loses_nothing()
    {
        instrument_line pty;
        open_on(pty.name);
        const auto rec = make_recording(100000, 3);  // 1.3 MB as fast as the pty carries it
        std::thread writer([&] { pty.write_all(rec.bytes); });
        QTRY_COMPARE_WITH_TIMEOUT(w->state().rece_count, 400000, 60000);
        writer.join();
        QVERIFY(w->log().text() == rec.log);
        QCOMPARE(w->state().write_pos, 400000 % 800);
    }

    void a_line_that_hangs_up_switches_off_once()
    {
        instrument_line pty;
        open_on(pty.name);
        const auto rec = make_recording(10, 4);
        QVERIFY(pty.write_all(rec.bytes));
        QTRY_COMPARE(w->state().rece_count, 40);
        pty.hang_up();
        QTRY_VERIFY_WITH_TIMEOUT(!w->comm().is_open(), 5000);
        QTRY_COMPARE(messages.size(), 1);
        QTest::qWait(200);
        QCOMPARE(messages.size(), 1);  // once, however many errors the line raised
        QCOMPARE(w->state().port_switch, 0);
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("open_comm"))->text(), QStringLiteral("打开串口"));
        QCOMPARE(w->state().rece_count, 40);  // what arrived is kept
        QCOMPARE(w->log().text(), rec.log);
    }

    void closing_mid_frame_and_reopening_continues_the_frame()
    {
        instrument_line pty;
        open_on(pty.name);
        const auto rec = make_recording(2, 5);
        QVERIFY(pty.write_all(rec.bytes.left(13 + 10)));
        QTRY_COMPARE(w->state().rece_count, 5);
        w->open_comm_click();  // off
        QVERIFY(!w->comm().is_open());
        QCOMPARE(w->state().rece_state, 4);
        w->open_comm_click();  // on again
        QVERIFY(w->comm().is_open());
        QVERIFY(pty.write_all(rec.bytes.mid(23)));
        QTRY_COMPARE(w->state().rece_count, 8);
        QCOMPARE(w->log().text(), rec.log);
    }

    void the_demonstration_source_streams()
    {
        w->com_set();
        auto* ports = w->findChild<QComboBox*>(QStringLiteral("comm_port"));
        ports->setCurrentIndex(ports->findText(QStringLiteral("演示信号")));
        w->confirm();
        w->open_comm_click();
        QVERIFY2(w->comm().is_open(), qPrintable(messages.join(u'\n')));
        QTRY_VERIFY_WITH_TIMEOUT(w->state().rece_count > 100, 10000);
        QVERIFY(w->state().sample_freq != 0.0f);
        w->open_comm_click();
        QVERIFY(!w->comm().is_open());
        QVERIFY(messages.isEmpty());
    }
};

QTEST_MAIN(tst_live)
#include "tst_live.moc"
