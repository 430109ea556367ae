// SPDX-License-Identifier: MIT
// The simulator tool, as a person runs it: it makes a pseudo-terminal, prints its name, and
// the front-end's serial control reads exactly the frames (and faults) it was asked for.

#include "fault_injector.h"
#include "frame_generator.h"
#include "line_fixture.h"
#include "pty_pair.h"
#include "serial_control.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace dso;

namespace dso::test {
// Starts the simulator as a child process and compares what it puts on a line, byte for byte, with
// frames and faults built here by the same generator and injector. In one test the tool owns the
// pseudo-terminal and a serial_control reads it; in another the test owns the line and reads the
// master itself. Options the tool must refuse are judged by exit code and error text.
unsigned line_speed(int fd);
}

// Each test keeps its QProcess on the stack: if a check fails and returns early, the destructor
// kills the child.
class tst_dso_sim : public QObject {
    Q_OBJECT

private slots:
    void stream_data();
    void stream();
    void to_a_serial_device();
    void bad_options_data();
    void bad_options();
};

void tst_dso_sim::stream_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("faulty");

    // Both last 1.5 s or more, so the port opens while the tool still writes.
    QTest::newRow("square, 1234 KHz at 50 Hz, paced")
        << QStringList{"--wave", "square", "--period", "16", "--signal-freq", "1234", "--signal-unit", "KHz",
                       "--sample-freq", "50", "--sample-unit", "Hz", "--frames", "1400"}
        << false;
    QTest::newRow("noise with faults, at 19200 baud")
        << QStringList{"--wave", "noise", "--seed", "77", "--frames", "250", "--baud", "19200", "--garbage", "0.1",
                       "--drop", "0.02", "--dup", "0.02", "--cut", "0.05"}
        << true;
}

void tst_dso_sim::stream()
{
    QFETCH(QStringList, args);
    QFETCH(bool, faulty);

    // What the tool should send, built from the same options.
    sim::frame_params p;
    sim::fault_options f;
    std::uint64_t frames = 0;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        const QString& a = args[i];
        const QString& v = args[i + 1];
        if (a == "--wave")
            p.wave = *sim::waveform_from_name(v.toStdString());
        else if (a == "--period")
            p.period = v.toUInt();
        else if (a == "--signal-freq")
            p.signal_freq = v.toUInt();
        else if (a == "--signal-unit")
            p.signal_unit = *sim::signal_unit_code(v.toStdString());
        else if (a == "--sample-freq")
            p.sample_freq = v.toUInt();
        else if (a == "--sample-unit")
            p.sample_unit = *sim::sample_unit_code(v.toStdString());
        else if (a == "--seed")
            p.seed = f.seed = v.toUInt();
        else if (a == "--frames")
            frames = v.toULongLong();
        else if (a == "--garbage")
            f.garbage_rate = v.toDouble();
        else if (a == "--drop")
            f.drop_rate = v.toDouble();
        else if (a == "--dup")
            f.dup_rate = v.toDouble();
        else if (a == "--cut")
            f.cut_rate = v.toDouble();
    }
    sim::frame_generator gen(p);
    const std::vector<std::uint8_t> clean = gen.frames(frames);
    const std::vector<std::uint8_t> expected = faulty ? sim::inject_faults(clean, f) : clean;

    QProcess tool;
    tool.start(QStringLiteral(DSO_SIM_PATH), args << "--hold" << "120");
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));
    QTRY_VERIFY(tool.canReadLine());
    const QString device = QString::fromLocal8Bit(tool.readLine()).trimmed();
    QVERIFY2(device.startsWith(QLatin1String("/dev/")), qPrintable(device));

    serial_control comm;
    test::configure_like_window(comm, device);
    comm.set_settings(*parse_settings("115200,N,8,1"));
    test::collector rx(comm);
    {
        const auto e = comm.open();
        QVERIFY2(!e, test::why(e));
    }
    // The tool began writing when it printed the name; what it wrote before the port opened
    // is gone, as on a real line. Everything after the open arrives, in order: once the line
    // has been quiet for a second (the tool is done), what came is the end of the stream.
    qsizetype seen = -1;
    QElapsedTimer quiet;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (rx.got.size() != seen) {
                seen = rx.got.size();
                quiet.start();
            }
            return seen > 0 && quiet.elapsed() > 1000;
        }(),
        30000);
    const QByteArray all = test::as_bytes(expected);
    QVERIFY2(all.endsWith(rx.got), qPrintable(QStringLiteral("%1 of %2 bytes, not the end of the stream")
                                                  .arg(rx.got.size())
                                                  .arg(all.size())));
    comm.close();

    tool.terminate(); // ends the hold; the summary follows
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    const QString summary = QString::fromLocal8Bit(tool.readAllStandardError());
    const QString counts = QStringLiteral("%1 frames, %2 samples, %3 bytes written")
                               .arg(frames)
                               .arg(frames * 4)
                               .arg(expected.size());
    QVERIFY2(summary.contains(counts), qPrintable(summary));
}

void tst_dso_sim::to_a_serial_device()
{
    // --device: the tool configures the line raw at the given rate and writes to it. The far
    // end of a pty plays the computer here.
    sim::pty_pair line;
    QProcess tool;
    tool.start(QStringLiteral(DSO_SIM_PATH),
               {"--device", QString::fromStdString(line.slave_path()), "--baud", "43000", "--frames", "40",
                "--wave", "triangle", "--period", "20"});
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));

    // Just the wave and the period are set; the rest must agree with the tool's own defaults for
    // options not given.
    sim::frame_params p;
    p.wave = sim::waveform::triangle;
    p.period = 20;
    sim::frame_generator gen(p);
    const QByteArray expected = test::as_bytes(gen.frames(40));

    QByteArray got;
    // Appends to got across retries and returns the total, 520 bytes once all 40 frames are in.
    // The loop leaves when read() gives zero or an error, so the master must not block when it is
    // empty.
    const auto read_master = [&] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(line.master(), buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(read_master(), expected.size(), 20000);
    QCOMPARE(got, expected);
    // waitForFinished() returns false for a process that has already ended, which can happen
    // during the wait above.
    if (tool.state() != QProcess::NotRunning)
        QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(test::line_speed(line.slave()), 43000u);
    QVERIFY(tool.readAllStandardOutput().isEmpty()); // no pty of its own, nothing to announce
}

void tst_dso_sim::bad_options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("complaint");
    QTest::newRow("unknown wave") << QStringList{"--wave", "saw"} << "--wave";
    // One above the largest value two bytes can carry: 255 * 100 + 255 = 25755.
    QTest::newRow("frequency too large") << QStringList{"--signal-freq", "25756"} << "--signal-freq";
    QTest::newRow("unit unknown") << QStringList{"--sample-unit", "GHz"} << "--sample-unit";
    QTest::newRow("rate above 1") << QStringList{"--drop", "1.5"} << "--drop";
    QTest::newRow("rate with a decimal comma") << QStringList{"--dup", "0,5"} << "--dup";
    QTest::newRow("period 0") << QStringList{"--period", "0"} << "--period";
    QTest::newRow("missing value") << QStringList{"--baud"} << "--baud";
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "--colour";
    QTest::newRow("missing device") << QStringList{"--device", "/dev/dso-no-such-device", "--frames", "1"}
                                    << "/dev/dso-no-such-device";
}

void tst_dso_sim::bad_options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, complaint);
    QProcess tool;
    tool.start(QStringLiteral(DSO_SIM_PATH), args);
    // Also fails a tool that keeps running instead of giving up.
    QVERIFY(tool.waitForFinished(10000));
    QVERIFY(tool.exitCode() != 0);
    QVERIFY(tool.readAllStandardOutput().isEmpty()); // no device name printed
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    QVERIFY2(err.contains(complaint), qPrintable(err));
}

QTEST_GUILESS_MAIN(tst_dso_sim)
#include "tst_dso_sim.moc"
