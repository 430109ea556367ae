// SPDX-License-Identifier: MIT
// The serial control on a real line (a pseudo-terminal with an instrument writing frames to
// its master): bytes arrive complete and in order, also across a long stall of the window
// thread; a handler that leaves bytes is called again, one that takes none is not; failures to
// open and a line that goes down come as kinds naming the device and leave the port closed.

#include "fault_injector.h"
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
using test::dev_of;
using test::noise_frames;

Q_DECLARE_METATYPE(dso::serial_error::kind)

namespace {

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

bool instrument_write(sim::pty_pair& pty, const QByteArray& bytes)
{
    return test::write_all(pty, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace

class tst_serial_line : public QObject {
    Q_OBJECT

private slots:
    void frames_arrive_in_order();
    void stall_of_the_window_loses_nothing();
    void a_handler_that_leaves_bytes_is_called_again();
    void a_handler_that_takes_nothing_is_not_called_again();
    void clear_input_empties();
    void close_and_reopen();
    void what_waited_before_the_open_is_discarded();
    void closing_takes_what_the_line_holds();
    void closing_while_bytes_flow_is_prompt();
    void destroying_while_open_frees_the_device();
    void com_port_names();
    void open_failures_data();
    void open_failures();
    void busy_device();
    void no_permission();
    void hang_up_while_open();
    void hang_up_while_receiving();
    void hang_up_while_bytes_flow();
};

void tst_serial_line::frames_arrive_in_order()
{
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    QVERIFY_OPENS(comm);
    QCOMPARE(comm.device(), dev_of(pty));

    const std::vector<std::uint8_t> sent = noise_frames(2000, 3); // 26000 bytes
    std::thread writer([&] { test::write_all(pty, sent); });
    QTRY_COMPARE_WITH_TIMEOUT(rx.got.size(), qsizetype(sent.size()), 20000);
    writer.join();
    QCOMPARE(rx.got, test::as_bytes(sent));
    QCOMPARE(comm.waiting(), qsizetype(0));
}

void tst_serial_line::stall_of_the_window_loses_nothing()
{
    // A 115200-baud instrument streams for about 4 s; 0.2 s in, the window thread is busy for
    // 3 s (a large save, a modal dialog). A UART keeps only a few KB, so this only works
    // because the control's own reader keeps draining the line.
    test::pty_line line;
    auto& [pty, comm] = line;
    comm.set_settings(*parse_settings("115200,N,8,1"));
    test::collector rx(comm);
    QVERIFY_OPENS(comm);

    const std::size_t frames = 3545; // 46085 bytes: 4 s of line time
    const std::vector<std::uint8_t> sent = noise_frames(frames, 9);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        sim::paced_writer w(pty.master(), sim::line_bytes_per_second(115200));
        w.write(sent, stop);
    });

    qsizetype waiting_after_stall = -1;
    QTimer::singleShot(200, &comm, [&] {
        QThread::msleep(3000);
        waiting_after_stall = comm.waiting();
    });

    QTRY_COMPARE_WITH_TIMEOUT(rx.got.size(), qsizetype(sent.size()), 60000);
    writer.join();
    QCOMPARE(rx.got, test::as_bytes(sent));
    // The input buffer held far more than a UART's few KB: no byte was turned away.
    qInfo("bytes waiting right after the stall: %lld", static_cast<long long>(waiting_after_stall));
    QVERIFY(waiting_after_stall > 4096);
}

void tst_serial_line::a_handler_that_leaves_bytes_is_called_again()
{
    // A handler that takes one byte at a time is called until the input buffer is empty,
    // without a new byte arriving.
    test::pty_line line;
    auto& [pty, comm] = line;
    QByteArray got;
    int events = 0;
    bool hold = true;  // take nothing until every byte waits
    connect(&comm, &serial_control::bytes_waiting, &comm, [&] {
        ++events;
        if (!hold)
            got += comm.take(1);
    });
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = noise_frames(100, 4);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(comm.waiting(), qsizetype(sent.size()));
    QTRY_VERIFY(events >= 1);
    hold = false;
    events = 0;
    // One more byte starts it; from then on every byte is its own event.
    const std::vector<std::uint8_t> last = {0x55};
    QVERIFY(test::write_all(pty, last));
    QTRY_COMPARE(got.size(), qsizetype(sent.size() + 1));
    QCOMPARE(got, test::as_bytes(sent) + QByteArray(1, '\x55'));
    QCOMPARE(events, int(sent.size() + 1));
    QCOMPARE(comm.waiting(), qsizetype(0));
}

void tst_serial_line::a_handler_that_takes_nothing_is_not_called_again()
{
    // Nothing spins while bytes wait that nobody takes: the next call comes with new bytes.
    test::pty_line line;
    auto& [pty, comm] = line;
    int events = 0;
    connect(&comm, &serial_control::bytes_waiting, &comm, [&] { ++events; });
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = noise_frames(10, 5);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(comm.waiting(), qsizetype(sent.size()));
    QTRY_VERIFY(events >= 1);
    QTest::qWait(20);  // a wake the reader had put off for the last bytes comes by now
    const int after_first = events;
    QTest::qWait(100);
    QCOMPARE(events, after_first);

    QVERIFY(test::write_all(pty, sent));
    QTRY_VERIFY(events > after_first);
    QCOMPARE(comm.take(1 << 20), test::as_bytes(sent) + test::as_bytes(sent));
}

void tst_serial_line::clear_input_empties()
{
    test::pty_line line;
    auto& [pty, comm] = line;
    QVERIFY_OPENS(comm);
    const std::vector<std::uint8_t> first = noise_frames(5, 6);
    QVERIFY(test::write_all(pty, first));
    QTRY_COMPARE(comm.waiting(), qsizetype(first.size()));

    comm.clear_input();
    QCOMPARE(comm.waiting(), qsizetype(0));
    QCOMPARE(comm.take(100), QByteArray());

    const std::vector<std::uint8_t> second = noise_frames(3, 7);
    QVERIFY(test::write_all(pty, second));
    QTRY_COMPARE(comm.waiting(), qsizetype(second.size()));
    QCOMPARE(comm.take(5), test::as_bytes(second).left(5)); // take gives at most max, in order
    QCOMPARE(comm.take(1000), test::as_bytes(second).mid(5));
}

void tst_serial_line::close_and_reopen()
{
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    comm.close(); // closing a closed port is fine
    QVERIFY(!comm.is_open());

    for (int round = 0; round < 3; ++round) {
        QVERIFY_OPENS(comm);
        QVERIFY(comm.is_open());
        QVERIFY(!comm.open()); // already open: stays open
        const std::vector<std::uint8_t> sent = noise_frames(20, std::uint64_t(10 + round));
        rx.got.clear();
        QVERIFY(test::write_all(pty, sent));
        QTRY_COMPARE(rx.got, test::as_bytes(sent));
        comm.close();
        QVERIFY(!comm.is_open());
    }
}

// A UART receives nothing while closed; a pty keeps it. Whichever Qt opens it, the control
// starts from the first byte written after the open: the first open, and a reopen after bytes
// came while it was closed.
void tst_serial_line::what_waited_before_the_open_is_discarded()
{
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    const std::vector<std::uint8_t> stale = noise_frames(300, 40);  // 3900 bytes: under the line's 4 KB
    for (int round = 0; round < 2; ++round) {
        QVERIFY(test::write_all(pty, stale));
        QTRY_COMPARE(pty.unread(), stale.size());
        QVERIFY_OPENS(comm);
        QCOMPARE(pty.unread(), std::size_t(0));
        const std::vector<std::uint8_t> sent = noise_frames(20, std::uint64_t(41 + round));
        rx.got.clear();
        QVERIFY(test::write_all(pty, sent));
        QTRY_COMPARE(rx.got, test::as_bytes(sent));
        QTest::qWait(20);  // nothing of the stale bytes comes after them either
        QCOMPARE(rx.got, test::as_bytes(sent));
        comm.close();
    }
}

void tst_serial_line::closing_takes_what_the_line_holds()
{
    // Bytes already in the line when the port closes are read before it closes: the reader
    // may be letting them gather just then, and a real device drops what is left in it.
    test::pty_line line;  // nobody takes: the bytes stay
    auto& [pty, comm] = line;
    QVERIFY_OPENS(comm);

    // Two frames read one right after the other make the reader pause after the second; the
    // last piece comes during that pause, and the port closes at once. Waited for without
    // sleeping: the pause is a millisecond. (A loaded machine may miss the pause; then the
    // test only shows less, never fails wrongly.)
    const std::vector<std::uint8_t> sent = noise_frames(102, 15);
    const QByteArray all = test::as_bytes(sent);
    auto spin_until_waiting = [&](qsizetype n) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (comm.waiting() < n && std::chrono::steady_clock::now() < give_up) {
        }
        return comm.waiting() == n;
    };
    QVERIFY(instrument_write(pty, all.left(13)));
    QVERIFY(spin_until_waiting(13));
    QVERIFY(instrument_write(pty, all.mid(13, 13)));
    QVERIFY(spin_until_waiting(26));
    QVERIFY(instrument_write(pty, all.mid(26)));
    comm.close();
    QCOMPARE(comm.take(1 << 20), all);
}

void tst_serial_line::closing_while_bytes_flow_is_prompt()
{
    // The instrument goes on writing at 1.2 MB/s in 104-byte pieces while the port closes;
    // what the control received is a beginning of what was sent, and the close does not wait
    // on the stream.
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = noise_frames(200000, 17);  // 2.6 MB: 2 s
    std::atomic<bool> stop{false};
    std::thread writer([&] { test::write_in_pieces(pty, sent, 104, 1.2e6, stop); });
    QVERIFY(QTest::qWaitFor([&] { return rx.got.size() > 100000; }, 20000));

    QElapsedTimer closing;
    closing.start();
    comm.close();
    const qint64 close_ms = closing.elapsed();
    stop = true;
    writer.join();
    QVERIFY(!comm.is_open());
    // Generous for a loaded machine: the reader wakes at once for a close, and nothing it does
    // takes long.
    QVERIFY2(close_ms < 500, qPrintable(QStringLiteral("%1 ms").arg(close_ms)));
    rx.got += comm.take(std::numeric_limits<qsizetype>::max());
    QVERIFY(rx.got.size() < qsizetype(sent.size()));
    QCOMPARE(rx.got, test::as_bytes(sent).left(rx.got.size()));
}

void tst_serial_line::destroying_while_open_frees_the_device()
{
    sim::pty_pair pty;
    {
        auto* comm = new serial_control;
        test::configure_like_window(*comm, dev_of(pty));
        const auto e = comm->open();
        QVERIFY2(!e, test::why(e));
        delete comm;
    }
    // Closed by the destructor: another control can have it now.
    serial_control again;
    test::configure_like_window(again, dev_of(pty));
    const auto e = again.open();
    QVERIFY2(!e, test::why(e));
}

void tst_serial_line::com_port_names()
{
    QCOMPARE(device_for_port(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(device_for_port(4), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(device_for_port(0), QString());

    serial_control comm;
    QCOMPARE(comm.device(), QStringLiteral("/dev/ttyS0"));
    comm.set_comm_port(3);
    QCOMPARE(comm.comm_port(), std::int16_t{3});
    QCOMPARE(comm.device(), QStringLiteral("/dev/ttyS2"));
    comm.set_device(QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(comm.device(), QStringLiteral("/dev/ttyUSB0"));
    comm.set_comm_port(2); // a port number drops the device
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
    QTest::addColumn<QString>("device");  // empty: use the COM port below
    QTest::addColumn<int>("port");
    QTest::addColumn<serial_error::kind>("kind");
    QTest::addColumn<QString>("named");  // the error names this device; empty: the port number

    using k = serial_error::kind;
    QTest::newRow("missing device") << "/dev/dso-no-such-device" << 1 << k::no_such_device
                                    << "/dev/dso-no-such-device";
    QTest::newRow("missing directory") << "/dev/dso-none/ttyX" << 1 << k::no_such_device << "/dev/dso-none/ttyX";
    QTest::newRow("COM 40") << "" << 40 << k::no_such_device << "/dev/ttyS39";
    QTest::newRow("COM 0") << "" << 0 << k::no_such_port << "";
    QTest::newRow("a plain file") << "@file" << 1 << k::not_a_serial_device << "@file";
    QTest::newRow("a directory") << "@dir" << 1 << k::not_a_serial_device << "@dir";
    QTest::newRow("below a file") << "@file/ttyX" << 1 << k::no_such_device << "@file/ttyX";
}

void tst_serial_line::open_failures()
{
    QFETCH(QString, device);
    QFETCH(int, port);
    QFETCH(serial_error::kind, kind);
    QFETCH(QString, named);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    device.replace(QLatin1String("@file"), file).replace(QLatin1String("@dir"), dir.path());
    named.replace(QLatin1String("@file"), file).replace(QLatin1String("@dir"), dir.path());

    serial_control comm;
    test::configure_like_window(comm, QString());
    comm.set_comm_port(std::int16_t(port));
    if (!device.isEmpty())
        comm.set_device(device);
    QSignalSpy failed(&comm, &serial_control::line_failed);
    const auto e = comm.open();
    QVERIFY(e);
    QCOMPARE(e->what, kind);
    QCOMPARE(e->device, named);
    QCOMPARE(e->port, named.isEmpty() ? port : 0);
    QVERIFY(!comm.is_open());
    QCOMPARE(failed.count(), 0); // an opening that fails is not a line that fails
    comm.close();
}

void tst_serial_line::busy_device()
{
    sim::pty_pair pty;
    serial_control first;
    test::configure_like_window(first, dev_of(pty));
    test::collector rx(first);
    const auto e1 = first.open();
    QVERIFY2(!e1, test::why(e1));

    serial_control second;
    test::configure_like_window(second, dev_of(pty));
    const auto e2 = second.open();
    QVERIFY(e2);
    QCOMPARE(e2->what, serial_error::kind::busy);
    QCOMPARE(e2->device, dev_of(pty));
    QVERIFY(!second.is_open());

    // The first one is undisturbed.
    const std::vector<std::uint8_t> sent = noise_frames(10, 8);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(rx.got, test::as_bytes(sent));

    // Once it lets go, the second one gets the line.
    first.close();
    const auto e3 = second.open();
    QVERIFY2(!e3, test::why(e3));
}

void tst_serial_line::no_permission()
{
    sim::pty_pair pty;
    const QByteArray path = pty.slave_path().c_str();
    const QString dev = dev_of(pty);
    serial_control comm;
    test::configure_like_window(comm, dev);

    std::optional<serial_error> e;
    if (::geteuid() == 0) {
        // Root may open anything; look at it as an ordinary user would: the device belongs to
        // root:dialout with rw for the group, and "nobody" is not in the group.
        const group* dialout = ::getgrnam("dialout");
        if (!dialout)
            QSKIP("no group dialout on this system to hand the device to");
        QCOMPARE(::chown(path.constData(), 0, dialout->gr_gid), 0);
        QCOMPARE(::chmod(path.constData(), 0660), 0);
        {
            as_nobody guard;
            if (!guard.ok())
                QSKIP("cannot take the identity of nobody");
            e = comm.open();
        }
        QVERIFY(e);
        QCOMPARE(e->what, serial_error::kind::permission);
        QCOMPARE(e->group, QStringLiteral("dialout"));
        QCOMPARE(e->owner, QStringLiteral("root"));
        QVERIFY(e->group_grants_access);

        // Only the owner may use it: joining the group would not help.
        QCOMPARE(::chmod(path.constData(), 0600), 0);
        {
            as_nobody guard;
            e = comm.open();
        }
        QVERIFY(e);
        QCOMPARE(e->what, serial_error::kind::permission);
        QVERIFY(!e->group_grants_access);
    } else {
        // Our own pty: take our own rights away.
        QCOMPARE(::chmod(path.constData(), 0), 0);
        e = comm.open();
        ::chmod(path.constData(), 0620);
        QVERIFY(e);
        QCOMPARE(e->what, serial_error::kind::permission);
    }
    QVERIFY(!comm.is_open());
    QCOMPARE(e->device, dev);
}

void tst_serial_line::hang_up_while_open()
{
    test::pty_line line;  // nobody takes: the bytes stay
    auto& [pty, comm] = line;
    QSignalSpy failed(&comm, &serial_control::line_failed);
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = noise_frames(10, 12);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(comm.waiting(), qsizetype(sent.size()));

    pty.close_master(); // the instrument is unplugged
    QVERIFY(failed.wait(10000));
    QVERIFY(!comm.is_open());
    QCOMPARE(failed.count(), 1);
    const auto error = failed.at(0).at(0).value<serial_error>();
    QCOMPARE(error.what, serial_error::kind::hung_up);
    QCOMPARE(error.device, dev_of(pty));

    // Give a flood of errors the chance to show up: it must not.
    QTest::qWait(300);
    QCOMPARE(failed.count(), 1);

    // Nothing read is lost.
    QCOMPARE(comm.take(100000), test::as_bytes(sent));
    comm.close();
    QCOMPARE(failed.count(), 1);
}

void tst_serial_line::hang_up_while_receiving()
{
    // The line goes down while the window takes batches; everything that arrived is delivered,
    // also what came just before the failure.
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    QSignalSpy failed(&comm, &serial_control::line_failed);
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = noise_frames(300, 13);
    QVERIFY(test::write_all(pty, sent));
    QTRY_COMPARE(rx.got.size() + comm.waiting(), qsizetype(sent.size()));
    pty.close_master();
    QVERIFY(failed.wait(10000));
    QTRY_COMPARE(rx.got, test::as_bytes(sent));
    QCOMPARE(failed.count(), 1);
    QVERIFY(!comm.is_open());

    // The same control opens the next line normally.
    sim::pty_pair next;
    comm.set_device(dev_of(next));
    const auto again = comm.open();
    QVERIFY2(!again, test::why(again));
    rx.got.clear();
    const std::vector<std::uint8_t> more = noise_frames(5, 14);
    QVERIFY(test::write_all(next, more));
    QTRY_COMPARE(rx.got, test::as_bytes(more));
}

void tst_serial_line::hang_up_while_bytes_flow()
{
    // The cable is pulled in the middle of a 1.2 MB/s stream, while the reader lets bytes
    // gather: the failure comes once, as a hang-up, and what arrived is a beginning of what
    // was sent.
    test::pty_line line;
    auto& [pty, comm] = line;
    test::collector rx(comm);
    QSignalSpy failed(&comm, &serial_control::line_failed);
    QVERIFY_OPENS(comm);

    const std::vector<std::uint8_t> sent = noise_frames(20000, 18);  // 260 KB
    std::thread writer([&] {
        const std::atomic<bool> stop{false};
        test::write_in_pieces(pty, std::span(sent).first(sent.size() / 2), 104, 1.2e6, stop);
        pty.close_master();
    });
    QVERIFY(failed.wait(10000));
    writer.join();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<serial_error>().what, serial_error::kind::hung_up);
    QVERIFY(!comm.is_open());
    QTest::qWait(300);
    QCOMPARE(failed.count(), 1);
    rx.got += comm.take(std::numeric_limits<qsizetype>::max());
    QVERIFY(rx.got.size() > 0);
    QCOMPARE(rx.got, test::as_bytes(sent).left(rx.got.size()));
}

QTEST_GUILESS_MAIN(tst_serial_line)
#include "tst_serial_line.moc"
