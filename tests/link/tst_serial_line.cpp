// SPDX-License-Identifier: MIT
// The serial control on a real line (a pseudo-terminal with an instrument writing frames to
// its master): bytes arrive complete and in order, also across a long stall of the window
// thread; receive events follow RThreshold; failures to open and a line that goes down are
// reported with the device's name and leave the port closed.

#include "fault_injector.h"
#include "frame_generator.h"
#include "line_fixture.h"
#include "port_names.h"
#include "serial_control.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dso;

namespace {

QString dev_of(const sim::pty_pair& pty)
{
    return QString::fromStdString(pty.slave_path());
}

std::vector<std::uint8_t> noise_frames(std::size_t n, std::uint64_t seed)
{
    sim::frame_params p;
    p.wave = sim::waveform::noise;
    p.seed = seed;
    sim::frame_generator gen(p);
    return gen.frames(n);
}

// Runs the window's side with the effective user and group of "nobody" for a moment, as an
// unprivileged user would.
class as_nobody {
public:
    as_nobody()
    {
        ok_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~as_nobody()
    {
        [[maybe_unused]] const int a = ::seteuid(0);
        [[maybe_unused]] const int b = ::setegid(0);
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

} // namespace

class tst_serial_line : public QObject {
    Q_OBJECT

private slots:
    void frames_arrive_in_order();
    void stall_of_the_window_loses_nothing();
    void one_byte_per_event_until_empty();
    void rthreshold_zero_suppresses_events();
    void in_buffer_count_zero_empties();
    void close_and_reopen();
    void destroying_while_open_frees_the_device();
    void com_port_names();
    void open_failures_data();
    void open_failures();
    void busy_device();
    void no_permission();
    void hang_up_while_open();
    void hang_up_while_receiving();
};

void tst_serial_line::frames_arrive_in_order()
{
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    test::collector rx(comm);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));
    QCOMPARE(comm.device(), dev_of(pty));

    const std::vector<std::uint8_t> sent = noise_frames(2000, 3); // 26000 bytes
    std::thread writer([&] { test::write_all(pty, sent); });
    QTRY_COMPARE_WITH_TIMEOUT(rx.got.size(), qsizetype(sent.size()), 20000);
    writer.join();
    QCOMPARE(rx.got, test::as_bytes(sent));
    QCOMPARE(rx.wrong_event, 0);
    QCOMPARE(comm.commEvent(), std::int16_t{0}); // only while an event is delivered
    QCOMPARE(comm.inBufferCount(), 0);
}

void tst_serial_line::stall_of_the_window_loses_nothing()
{
    // A 115200-baud instrument streams for about 4 s; 0.2 s in, the window thread is busy for
    // 3 s (a large save, a modal dialog). A UART keeps only a few KB, so this only works
    // because the control's own reader keeps draining the line.
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    comm.setSettings(QStringLiteral("115200,N,8,1"));
    test::collector rx(comm);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));

    const std::size_t frames = 3545; // 46085 bytes: 4 s of line time
    const std::vector<std::uint8_t> sent = noise_frames(frames, 9);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        sim::paced_writer w(pty.master(), sim::line_bytes_per_second(115200));
        w.write(sent, stop);
    });

    int waiting_after_stall = -1;
    QTimer::singleShot(200, &comm, [&] {
        QThread::msleep(3000);
        waiting_after_stall = comm.inBufferCount();
    });

    QTRY_COMPARE_WITH_TIMEOUT(rx.got.size(), qsizetype(sent.size()), 60000);
    writer.join();
    QCOMPARE(rx.got, test::as_bytes(sent));
    // The input buffer held far more than its nominal 1024 bytes: no byte was turned away.
    qInfo("bytes waiting right after the stall: %d", waiting_after_stall);
    QVERIFY(waiting_after_stall > 1024);
}

void tst_serial_line::one_byte_per_event_until_empty()
{
    // The receive handler of the window: RThreshold 0, read one byte, RThreshold 1.
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    QByteArray got;
    int events = 0;
    int threshold_inside = -1;
    connect(&comm, &serial_control::onComm, &comm, [&] {
        ++events;
        QCOMPARE(comm.commEvent(), std::int16_t{2});
        comm.setRThreshold(0);
        threshold_inside = comm.rThreshold();
        const QByteArray b = comm.input();
        QCOMPARE(b.size(), qsizetype(1)); // InputLen 1
        got += b;
        comm.setRThreshold(1);
    });
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));

    const std::vector<std::uint8_t> sent = noise_frames(100, 4);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(got.size(), qsizetype(sent.size()));
    QCOMPARE(got, test::as_bytes(sent));
    QCOMPARE(events, int(sent.size()));
    QCOMPARE(threshold_inside, 0);
    QCOMPARE(comm.rThreshold(), 1);
}

void tst_serial_line::rthreshold_zero_suppresses_events()
{
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    comm.setRThreshold(0);
    QSignalSpy spy(&comm, &serial_control::onComm);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));

    const std::vector<std::uint8_t> sent = noise_frames(10, 5);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(comm.inBufferCount(), int(sent.size())); // runs the event loop meanwhile
    QCOMPARE(spy.count(), 0);

    test::collector rx(comm);
    comm.setRThreshold(1); // bytes wait: an event comes without any new byte
    QTRY_COMPARE(rx.got, test::as_bytes(sent));
    QVERIFY(spy.count() >= 1);
    QCOMPARE(comm.inBufferCount(), 0);
}

void tst_serial_line::in_buffer_count_zero_empties()
{
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    comm.setRThreshold(0);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));
    const std::vector<std::uint8_t> first = noise_frames(5, 6);
    QVERIFY(test::write_all(pty, first));
    QTRY_COMPARE(comm.inBufferCount(), int(first.size()));

    comm.setInBufferCount(0);
    QCOMPARE(comm.inBufferCount(), 0);
    QCOMPARE(comm.take(100), QByteArray());

    const std::vector<std::uint8_t> second = noise_frames(3, 7);
    QVERIFY(test::write_all(pty, second));
    QTRY_COMPARE(comm.inBufferCount(), int(second.size()));
    QCOMPARE(comm.take(5), test::as_bytes(second).left(5)); // take gives at most max, in order
    QCOMPARE(comm.take(1000), test::as_bytes(second).mid(5));
}

void tst_serial_line::close_and_reopen()
{
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    test::collector rx(comm);
    QVERIFY(comm.setPortOpen(false)); // closing a closed port is fine
    QVERIFY(!comm.portOpen());

    for (int round = 0; round < 3; ++round) {
        QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));
        QVERIFY(comm.portOpen());
        QVERIFY(comm.setPortOpen(true)); // already open: stays open
        const std::vector<std::uint8_t> sent = noise_frames(20, std::uint64_t(10 + round));
        rx.got.clear();
        QVERIFY(test::write_all(pty, sent));
        QTRY_COMPARE(rx.got, test::as_bytes(sent));
        QVERIFY(comm.setPortOpen(false));
        QVERIFY(!comm.portOpen());
    }
}

void tst_serial_line::destroying_while_open_frees_the_device()
{
    sim::pty_pair pty;
    {
        auto* comm = new serial_control;
        test::configure_like_window(*comm, dev_of(pty));
        QVERIFY2(comm->setPortOpen(true), qPrintable(comm->lastError()));
        delete comm;
    }
    // Closed by the destructor: another control can have it now.
    serial_control again;
    test::configure_like_window(again, dev_of(pty));
    QVERIFY2(again.setPortOpen(true), qPrintable(again.lastError()));
}

void tst_serial_line::com_port_names()
{
    QCOMPARE(device_for_port(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(device_for_port(4), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(device_for_port(0), QString());

    serial_control comm;
    QCOMPARE(comm.device(), QStringLiteral("/dev/ttyS0"));
    comm.setCommPort(3);
    QCOMPARE(comm.commPort(), std::int16_t{3});
    QCOMPARE(comm.device(), QStringLiteral("/dev/ttyS2"));
    comm.setDevice(QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(comm.device(), QStringLiteral("/dev/ttyUSB0"));
    comm.setCommPort(2); // a port number drops the device
    QCOMPARE(comm.device(), QStringLiteral("/dev/ttyS1"));

    const QStringList extra = extra_serial_devices();
    for (const QString& d : extra) {
        QVERIFY2(d.startsWith(QLatin1String("/dev/")), qPrintable(d));
        for (int n = 1; n <= 4; ++n)
            QVERIFY(d != device_for_port(n));
    }
}

void tst_serial_line::open_failures_data()
{
    QTest::addColumn<QString>("device");    // empty: use the COM port below
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("named");     // the message names this
    QTest::addColumn<QString>("reason");    // and gives this reason

    QTest::newRow("missing device") << "/dev/dso-no-such-device" << 1 << "/dev/dso-no-such-device"
                                    << QStringLiteral("设备不存在");
    QTest::newRow("missing directory") << "/dev/dso-none/ttyX" << 1 << "/dev/dso-none/ttyX"
                                       << QStringLiteral("设备不存在");
    QTest::newRow("COM 40") << "" << 40 << "/dev/ttyS39" << QStringLiteral("设备不存在");
    QTest::newRow("not a device") << "@file" << 1 << "@file" << QStringLiteral("不是串口设备");
}

void tst_serial_line::open_failures()
{
    QFETCH(QString, device);
    QFETCH(int, port);
    QFETCH(QString, named);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    if (device == QLatin1String("@file")) {
        device = dir.filePath(QStringLiteral("plain.txt"));
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        named = device;
    }

    serial_control comm;
    test::configure_like_window(comm, QString());
    comm.setCommPort(std::int16_t(port));
    if (!device.isEmpty())
        comm.setDevice(device);
    QSignalSpy failed(&comm, &serial_control::lineFailed);
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.portOpen());
    QVERIFY2(comm.lastError().contains(named), qPrintable(comm.lastError()));
    QVERIFY2(comm.lastError().contains(reason), qPrintable(comm.lastError()));
    QVERIFY2(comm.lastError().startsWith(QStringLiteral("无法打开串口")), qPrintable(comm.lastError()));
    QCOMPARE(failed.count(), 0); // an opening that fails is not a line that fails
    QVERIFY(comm.setPortOpen(false));
}

void tst_serial_line::busy_device()
{
    sim::pty_pair pty;
    serial_control first;
    test::configure_like_window(first, dev_of(pty));
    test::collector rx(first);
    QVERIFY2(first.setPortOpen(true), qPrintable(first.lastError()));

    serial_control second;
    test::configure_like_window(second, dev_of(pty));
    QVERIFY(!second.setPortOpen(true));
    QVERIFY(!second.portOpen());
    QVERIFY2(second.lastError().contains(dev_of(pty)), qPrintable(second.lastError()));
    QVERIFY2(second.lastError().contains(QStringLiteral("占用")), qPrintable(second.lastError()));

    // The first one is undisturbed.
    const std::vector<std::uint8_t> sent = noise_frames(10, 8);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(rx.got, test::as_bytes(sent));

    // Once it lets go, the second one gets the line.
    QVERIFY(first.setPortOpen(false));
    QVERIFY2(second.setPortOpen(true), qPrintable(second.lastError()));
}

void tst_serial_line::no_permission()
{
    sim::pty_pair pty;
    const QByteArray path = pty.slave_path().c_str();
    const QString dev = dev_of(pty);
    serial_control comm;
    test::configure_like_window(comm, dev);

    if (::geteuid() == 0) {
        // Root may open anything; look at it as an ordinary user would: the device belongs to
        // root:dialout with rw for the group, and "nobody" is not in the group.
        const group* dialout = ::getgrnam("dialout");
        if (!dialout)
            QSKIP("no group dialout on this system to hand the device to");
        QCOMPARE(::chown(path.constData(), 0, dialout->gr_gid), 0);
        QCOMPARE(::chmod(path.constData(), 0660), 0);
        bool opened = true;
        {
            as_nobody guard;
            if (!guard.ok())
                QSKIP("cannot take the identity of nobody");
            opened = comm.setPortOpen(true);
        }
        QVERIFY(!opened);
        QVERIFY2(comm.lastError().contains(QStringLiteral("“dialout”")), qPrintable(comm.lastError()));
        QVERIFY2(comm.lastError().contains(QStringLiteral("sudo usermod -aG dialout $USER")),
                 qPrintable(comm.lastError()));
        QVERIFY2(comm.lastError().contains(QStringLiteral("重新登录")), qPrintable(comm.lastError()));
    } else {
        // Our own pty: take our own rights away.
        QCOMPARE(::chmod(path.constData(), 0), 0);
        const bool opened = comm.setPortOpen(true);
        ::chmod(path.constData(), 0620);
        QVERIFY(!opened);
    }
    QVERIFY(!comm.portOpen());
    QVERIFY2(comm.lastError().contains(dev), qPrintable(comm.lastError()));
    QVERIFY2(comm.lastError().contains(QStringLiteral("没有访问该设备的权限")), qPrintable(comm.lastError()));
}

void tst_serial_line::hang_up_while_open()
{
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    comm.setRThreshold(0); // the bytes stay in the input buffer
    QSignalSpy failed(&comm, &serial_control::lineFailed);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));

    const std::vector<std::uint8_t> sent = noise_frames(10, 12);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(comm.inBufferCount(), int(sent.size()));

    pty.close_master(); // the instrument is unplugged
    QVERIFY(failed.wait(10000));
    QVERIFY(!comm.portOpen());
    QCOMPARE(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.contains(dev_of(pty)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("挂断")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("已关闭")), qPrintable(message));
    QCOMPARE(comm.lastError(), message);

    // Give a flood of errors the chance to show up: it must not.
    QTest::qWait(300);
    QCOMPARE(failed.count(), 1);

    // Nothing read is lost.
    QCOMPARE(comm.take(100000), test::as_bytes(sent));
    QVERIFY(comm.setPortOpen(false));
    QCOMPARE(failed.count(), 1);
}

void tst_serial_line::hang_up_while_receiving()
{
    // The line goes down while the window takes batches; everything that arrived is delivered
    // by receive events, also those after the failure.
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, dev_of(pty));
    test::collector rx(comm);
    QSignalSpy failed(&comm, &serial_control::lineFailed);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));

    const std::vector<std::uint8_t> sent = noise_frames(300, 13);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(rx.got.size() + comm.inBufferCount(), qsizetype(sent.size()));
    pty.close_master();
    QVERIFY(failed.wait(10000));
    QTRY_COMPARE(rx.got, test::as_bytes(sent));
    QCOMPARE(failed.count(), 1);
    QVERIFY(!comm.portOpen());

    // The same control opens the next line normally.
    sim::pty_pair next;
    comm.setDevice(dev_of(next));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));
    QVERIFY(comm.lastError().isEmpty());
    rx.got.clear();
    const std::vector<std::uint8_t> more = noise_frames(5, 14);
    QVERIFY(test::write_all(next, more));
    QTRY_COMPARE(rx.got, test::as_bytes(more));
}

QTEST_GUILESS_MAIN(tst_serial_line)
#include "tst_serial_line.moc"
