// SPDX-License-Identifier: MIT
// The window running short of memory while it logs: a child process, the real window on a
// pseudo-terminal fed by an instrument, under an address-space limit a little above what it
// holds once the port is open. The log fills what is left; the window must say so once, keep
// every value it logged, go on receiving for the plot and the count, and log again after a
// clear.
#include "address_space.h"
#include "frame_generator.h"
#include "instrument_line.h"
#include "main_frm.h"
#include "paced_writer.h"
#include "receive_log.h"
#include "run_until.h"
#include "serial_control.h"
#include "widget_support.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>


namespace {

constexpr char child_flag[] = "--short-of-memory";

dso::sim::frame_params noise()
{
    dso::sim::frame_params p;
    p.wave = dso::sim::waveform::noise;
    p.seed = 9;
    p.record_samples = false;
    return p;
}

// Whether the log holds exactly the values 0..n-1 the generator made, and how many.
bool log_holds_the_stream(const dso::receive_log& log, const dso::sim::frame_generator& gen, std::uint64_t& n)
{
    std::uint64_t k = 0;
    char want[4];
    std::size_t len = 0, at = 0;
    bool good = true;
    log.for_each_piece([&](std::string_view p) {
        for (char c : p) {
            if (at == len) {
                len = dso::receive_log::value_text(gen.sample_at(k++), want);
                at = 0;
            }
            if (c != want[at++]) {
                good = false;
                return false;
            }
        }
        return true;
    });
    n = k;
    return good && at == len;
}

int fail(const char* why)
{
    std::printf("child: %s\n", why);
    std::fflush(stdout);
    return 1;
}

// The child: returns 0 when every check held.
int short_of_memory(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList messages;
    const dso::answering_dialogs answers({.message = [&](const dso::message_request& m) { messages << m.text; }});
    dso::main_frm w;
    w.show();
    instrument_line line;
    w.comm().set_device(line.name);
    w.open_comm_click();
    if (!w.comm().is_open())
        return fail("the port did not open");

    std::atomic<bool> stop{false};
    std::thread instrument([&] {
        dso::sim::frame_generator gen(noise());
        dso::sim::paced_writer out(line.pty.master(), 8e6);
        std::vector<std::uint8_t> block;
        block.reserve(1300 * 13);
        while (!stop) {
            block.clear();
            gen.append_frames(block, 1300);
            if (out.write(block, stop) != dso::sim::paced_writer::result::done)
                return;
        }
    });
    QThread::msleep(50);

    if (!limit_address_space(64u << 20))
        return fail("no address-space limit");

    const bool told = run_until([&] { return !messages.isEmpty(); }, 60000);
    // Reception goes on after the message: the count moves, the log does not.
    const std::int32_t count_then = w.state().rece_count;
    const std::size_t log_then = w.log().size();
    run_until([&] { return w.state().rece_count > count_then + 20000; }, 10000);
    const std::int32_t count_after = w.state().rece_count;
    const bool short_then = w.log().out_of_memory();
    const std::size_t log_after = w.log().size();
    const int messages_then = int(messages.size());

    std::uint64_t kept = 0;
    const dso::sim::frame_generator ref(noise());
    const bool intact = log_holds_the_stream(w.log(), ref, kept);

    // A clear gives the memory back; the log takes values again.
    w.clear_log();
    const bool cleared = !w.log().out_of_memory() && w.log().size() == 1;
    run_until([&] { return w.log().size() > 4000; }, 10000);
    const bool logs_again = w.log().size() > 4000;

    stop = true;
    instrument.join();
    w.open_comm_click();

    if (!told)
        return fail("no message");
    if (messages_then != 1)
        return fail("not exactly one message");
    if (!messages.front().contains(QStringLiteral("内存不足")))
        return fail("the message does not say what ran short");
    if (!short_then)
        return fail("the log does not say it ran out");
    if (!intact)
        return fail("the log is not the values received, in order");
    if (kept < 2'000'000)
        return fail("too few values kept for the limit");  // about 20 MB of log
    if (count_after <= count_then + 20000)
        return fail("reception stopped");
    if (log_after != log_then)
        return fail("the log grew while out of memory");
    if (static_cast<std::uint64_t>(count_after) < kept + 20000)
        return fail("the count does not go on past the values logged");
    if (!cleared)
        return fail("a clear did not give the log back");
    if (!logs_again)
        return fail("no values logged after the clear");
    std::printf("child: %llu values kept, %d counted\n", static_cast<unsigned long long>(kept), count_after);
    return 0;
}

} // namespace

class tst_log_memory : public QObject {
    Q_OBJECT

private slots:
    void says_so_once_and_keeps_everything()
    {
        if (under_asan)
            QSKIP("AddressSanitizer reserves far more address space than the limit allows");
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(child_flag)});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(150000));
        const QByteArray out = child.readAll();
        qInfo("%s", out.constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == child_flag)
        return short_of_memory(argc, argv);
    QApplication app(argc, argv);
    tst_log_memory t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_log_memory.moc"
