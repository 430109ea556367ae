// SPDX-License-Identifier: MIT
// A long run of the window over a faulty line, with everything a user does to it meanwhile.
//
// A writer thread plays the instrument on a pseudo-terminal at full speed: generated frames
// with garbage bursts, dropped and duplicated bytes and frames cut short. The window opens the
// line with its switch. While bytes stream, the test clears the receive log, loads waveform
// files (a good one, a refused one whose message box stays open while the line keeps running,
// a cancelled dialog) and closes and reopens the port with the switch. Between stretches it
// stops the writer, lets the window take everything, and checks it against a reference
// recogniser fed with exactly the bytes written: the record, and the log text since the last
// check. It also hangs the line up, once the window has taken everything and once while bytes
// are still in the line, and carries on over a new pseudo-terminal. (A hang-up while a read is
// under way may drop bytes in the kernel: up to one buffer's worth of what follows may then
// differ from the reference.)
//
// Throughout, the record stays within its ranges; at the end the memory the process holds,
// apart from the logs' own text, has not grown between the first and the last quarter of the
// run. DSO_SOAK_SECONDS sets the length: 15 s by default, 100 s in CI.

#include "address_space.h"
#include "widget_support.h"
#include "fault_injector.h"
#include "file_dialog.h"
#include "frame_generator.h"
#include "frame_receiver.h"
#include "main_frm.h"
#include "paced_writer.h"
#include "pty_pair.h"
#include "serial_control.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

using dso::scope_state;


int soak_seconds()
{
    const QByteArray v = qgetenv("DSO_SOAK_SECONDS");
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n > 0 ? n : 15;
}

std::size_t resident_bytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? static_cast<std::size_t>(parts[1].toULongLong()) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))
                            : 0;
}

// The first thing by which the record leaves the ranges the handlers rely on, or empty.
QString invariant_fault(const scope_state& s)
{
    if (s.rece_state < 0 || s.rece_state > 4)
        return QStringLiteral("rece_state %1").arg(s.rece_state);
    const int max_pos = s.rece_state == 3 ? 5 : s.rece_state == 4 ? 3 : 0;
    if (s.frame_pos < 0 || s.frame_pos > max_pos)
        return QStringLiteral("frame_pos %1 in state %2").arg(s.frame_pos).arg(s.rece_state);
    if (s.write_pos < 0 || s.write_pos > 799)
        return QStringLiteral("write_pos %1").arg(s.write_pos);
    if (s.trace_end < -1 || s.trace_end > 799)
        return QStringLiteral("trace_end %1").arg(s.trace_end);
    if (s.sample_buf[800] != 0.0f)
        return QStringLiteral("slot 800 holds %1").arg(s.sample_buf[800]);
    if (s.zoom != 1)
        return QStringLiteral("zoom %1").arg(s.zoom);
    if (s.port_switch != 0 && s.port_switch != -1)
        return QStringLiteral("port_switch %1").arg(s.port_switch);
    return {};
}

// The instrument: one endless faulty stream, written in pieces to whichever line is current.
// What was written goes through a reference recogniser of its own, so the test knows what the
// window must have made of it.
struct instrument {
    dso::sim::frame_generator gen{[] {
        dso::sim::frame_params p;
        p.wave = dso::sim::waveform::noise;
        p.seed = 7;
        p.signal_freq = 1234;
        p.signal_unit = dso::sim::unit_code::khz;
        p.sample_freq = 50;
        p.sample_unit = dso::sim::unit_code::sample_hz;
        p.record_samples = false;
        return p;
    }()};
    dso::sim::fault_injector faults{dso::sim::fault_options{0.05, 0.003, 0.003, 0.01, 11}};
    dso::sim::split_mix rng{3};

    scope_state ref{};
    dso::receive_log ref_log;  // the values since the last check, without the leading blank
    std::uint64_t written = 0;

    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};

    instrument() : ref(dso::started_state()) {}

    void start(int fd)
    {
        stop = false;
        failed = false;
        thread = std::thread([this, fd] { run(fd); });
    }
    void halt()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    void run(int fd)
    {
        dso::sim::paced_writer out(fd, 0);  // as fast as the line takes it
        std::vector<std::uint8_t> clean, dirty;
        while (!stop) {
            clean.clear();
            gen.append_frames(clean, rng.between(1, 60));
            dirty.clear();
            faults.apply(clean, dirty);
            const std::uint64_t before = out.bytes_written();
            const auto r = out.write(dirty, stop);
            const auto n = static_cast<std::size_t>(out.bytes_written() - before);
            dso::receive_bytes(ref, ref_log, dirty.data(), n);
            written += n;
            if (r == dso::sim::paced_writer::result::failed) {
                failed = true;
                return;
            }
        }
    }
};

const char good_units[] = "mHz";

// Frames of values the instrument never sends, written while the port is closed.
bool write_while_closed(dso::sim::pty_pair& line)
{
    dso::sim::frame_params p;
    p.wave = dso::sim::waveform::sine;
    p.signal_freq = 4321;
    p.sample_freq = 99;
    const std::vector<std::uint8_t> frames = dso::sim::frame_generator(p).frames(40);
    std::atomic<bool> stop{false};
    dso::sim::paced_writer out(line.master(), 0);
    return out.write(frames, stop) == dso::sim::paced_writer::result::done;
}

} // namespace

class tst_soak : public QObject {
    Q_OBJECT

    std::unique_ptr<dso::main_frm> w;
    std::unique_ptr<dso::sim::pty_pair> line;
    instrument inst;
    QTemporaryDir dir;
    QString good_file, bad_file;
    QString answer;  // what the file dialog answers next
    QStringList messages;
    std::optional<dso::answering_dialogs> answers;
    bool real_boxes = false;  // messages are shown as the real modal box, not only recorded
    int modal_boxes = 0;

    // Where the log stood at the last check: its length, and how often it had been reset.
    std::size_t log_checked = 0;
    std::uint64_t log_resets = 0;
    // rece_count when a file was last loaded: until a full sweep has passed since, loaded
    // values may still stand in the buffer, where the reference has received ones.
    std::int64_t loaded_at = -1;
    std::int32_t last_count = 0;
    QString first_fault;

    struct memory_sample {
        double heap;      // allocated and not freed, less the text of both logs
        double resident;  // resident, less the same
    };
    std::vector<memory_sample> memory;
    QElapsedTimer clock;

    struct tally {
        int cycles = 0, checks = 0, hangups = 0, live_hangups = 0, switch_cycles = 0, clears = 0, loads = 0,
            refused_loads = 0, cancels = 0, line_gaps = 0;
    } n;

    void note_fault(const QString& what)
    {
        if (first_fault.isEmpty())
            first_fault = what;
    }

    // Runs between events, from a timer: whatever ran before must have left the record sound.
    void watch()
    {
        const scope_state& s = w->state();
        const QString f = invariant_fault(s);
        if (!f.isEmpty())
            note_fault(QStringLiteral("between events: ") + f);
        if (s.rece_count < last_count)
            note_fault(QStringLiteral("rece_count went back from %1 to %2").arg(last_count).arg(s.rece_count));
        last_count = s.rece_count;
    }

    void spin(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    void new_line()
    {
        line = std::make_unique<dso::sim::pty_pair>();
        w->comm().set_device(QString::fromStdString(line->slave_path()));
    }

    void switch_on()
    {
        QCOMPARE(w->state().port_switch, std::int16_t(0));
        w->open_comm_click();
        QVERIFY2(w->comm().is_open(), qPrintable(messages.join(u'\n')));
        QCOMPARE(w->state().port_switch, std::int16_t(-1));
    }

    void switch_off()
    {
        w->open_comm_click();
        QVERIFY(!w->comm().is_open());
        QCOMPARE(w->state().port_switch, std::int16_t(0));
    }

    void load(const QString& path)
    {
        answer = path;
        w->findChild<QAction*>(QStringLiteral("open_file"))->trigger();
    }

    void load_good_file()
    {
        const scope_state before = w->state();
        const std::string log_before = w->log().text();
        load(good_file);
        const scope_state& s = w->state();
        QCOMPARE(s.signal_unit, std::string(good_units));
        QCOMPARE(s.sample_unit, std::string("GHz"));
        QCOMPARE(s.trace_end, std::int16_t(4));
        const float want[] = {10, 20, 30, 40, 50, 0};
        for (std::size_t i = 0; i < 6; ++i)
            QCOMPARE(s.sample_buf[i], want[i]);
        // The file is read while the window goes on receiving: the receiver's fields move on as
        // the line drives them, and the log only grows.
        QVERIFY(s.rece_count >= before.rece_count);
        QVERIFY(w->log().text().compare(0, log_before.size(), log_before) == 0);
        loaded_at = s.rece_count;
        ++n.loads;
    }

    // The refused file's message box is modal: the line keeps running inside its loop.
    void load_bad_file()
    {
        int seen = 0;
        QTimer closer;
        closer.setInterval(15);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                if (++seen >= 3)  // leave it up for a few ticks of the line
                    box->done(0);
            }
        });
        closer.start();
        real_boxes = true;
        load(bad_file);
        real_boxes = false;
        closer.stop();
        QVERIFY(seen >= 3);
        QVERIFY(w->state().signal_unit != "BAD");
        ++modal_boxes;
        ++n.refused_loads;
    }

    // Stops the instrument and waits until the window has taken every byte written.
    void drain()
    {
        inst.halt();
        QVERIFY(!inst.failed);
        const scope_state& r = inst.ref;
        QTRY_VERIFY_WITH_TIMEOUT(line->unread() == 0 && w->comm().waiting() == 0 &&
                                     w->state().rece_count == r.rece_count && w->state().write_pos == r.write_pos &&
                                     w->state().rece_state == r.rece_state && w->state().frame_pos == r.frame_pos &&
                                     w->state().head_buf == r.head_buf,
                                 120000);
    }

    // The window against the reference, after drain().
    void check_against_reference()
    {
        const scope_state& s = w->state();
        const scope_state& r = inst.ref;
        QVERIFY2(first_fault.isEmpty(), qPrintable(first_fault));
        const QString f = invariant_fault(s);
        QVERIFY2(f.isEmpty(), qPrintable(f));
        QCOMPARE(s.rece_count, r.rece_count);
        QCOMPARE(s.write_pos, r.write_pos);
        QCOMPARE(s.rece_state, r.rece_state);
        QCOMPARE(s.frame_pos, r.frame_pos);
        QVERIFY(s.head_buf == r.head_buf);
        if (loaded_at < 0 || s.rece_count - loaded_at >= dso::sweep_len) {
            QVERIFY2(s.sample_buf == r.sample_buf, "sample_buf differs from the reference");
            QCOMPARE(s.trace_end, r.trace_end);
            QCOMPARE(s.signal_freq, r.signal_freq);
            QCOMPARE(s.sample_freq, r.sample_freq);
            QCOMPARE(s.signal_unit, r.signal_unit);
            QCOMPARE(s.sample_unit, r.sample_unit);
        }
        check_log(false);
        ++n.checks;
    }

    // The log since the last check: exactly the values the reference took meanwhile, or, after
    // a clear, a blank and the last of them. prefix_only: the line was hung up with bytes still
    // in it, so the window took only the first of the bytes written.
    void check_log(bool prefix_only)
    {
        const std::size_t size = w->log().size();
        const std::string want = inst.ref_log.text();
        if (w->log().resets() == log_resets) {
            QVERIFY(size >= log_checked);
            const std::size_t got = size - log_checked;
            const std::string text = w->log().copy(log_checked, got);
            if (prefix_only) {
                // A pseudo-terminal hung up while a read of it is under way can hand that read
                // bytes from behind a part it dropped: the hang-up empties the line discipline's
                // buffer, which then fills again from the bytes queued behind it. So what the
                // window took is the start of what was written, and after that at most the
                // values one such buffer (4096 bytes) can make.
                std::size_t same = 0;
                while (same < got && same < want.size() && text[same] == want[same])
                    ++same;
                // Every value ends in a blank: those from the first byte that differs on count the
                // value it falls in and all after it.
                const std::size_t tail_values = std::size_t(std::count(text.begin() + std::ptrdiff_t(same), text.end(), ' '));
                constexpr std::size_t buffer_values = (4096 / 13 + 2) * 4;
                QVERIFY2((same == got ? got <= want.size() : tail_values <= buffer_values)
                             && (got == 0 || text[got - 1] == ' '),
                         qPrintable(QStringLiteral("the log is not the start of what was written: %1 bytes "
                                                   "taken, %2 written, the same for %3, then %4 values: \"%5\" taken, "
                                                   "\"%6\" written")
                                        .arg(got).arg(want.size()).arg(same).arg(tail_values)
                                        .arg(QString::fromStdString(text.substr(same > 20 ? same - 20 : 0, 60)),
                                             QString::fromStdString(want.substr(same > 20 ? same - 20 : 0, 60)))));
                if (same != got)
                    ++n.line_gaps;
            }
            else
                QVERIFY2(got == want.size() && text == want,
                         qPrintable(QStringLiteral("log: %1 new bytes, %2 expected").arg(got).arg(want.size())));
        } else {
            QVERIFY(!prefix_only);
            const std::string text = w->log().text();
            QVERIFY2(!text.empty() && text[0] == ' ', "a cleared log starts with one blank");
            const std::size_t got = text.size() - 1;
            QVERIFY2(got <= want.size() && text.compare(1, got, want, want.size() - got, got) == 0 &&
                         (got == want.size() || want[want.size() - got - 1] == ' '),
                     "after a clear the log is not the end of what was written");
        }
    }

    // After a check: the log is taken as it stands, sometimes cleared first, and memory noted.
    void restart_log_tracking(bool clear)
    {
        if (clear) {
            w->clear_log();
            ++n.clears;
        }
        log_checked = w->log().size();
        log_resets = w->log().resets();
        inst.ref_log.assign("");
        // The logs' chunks are mapped apart from the heap; only the resident figure holds them.
        const double logs = double(w->log().memory_bytes()) + double(inst.ref_log.memory_bytes());
        const struct mallinfo2 mi = ::mallinfo2();
        memory.push_back({double(mi.uordblks + mi.hblkhd), double(resident_bytes()) - logs});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        good_file = dir.filePath(QStringLiteral("good.txt"));
        bad_file = dir.filePath(QStringLiteral("bad.txt"));
        QFile g(good_file);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(" 3.5 \r\nmHz\r\n 2.5 \r\nGHz\r\n10 20 30 40 50 \r\n800\r\n");
        g.close();
        QFile b(bad_file);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(" 1 \r\nBAD\r\n 2 \r\nBAD\r\n1 2 x3 \r\n800\r\n");
        b.close();

        answers.emplace(dso::dialog_answers{
            .message =
                [this](const dso::message_request& m) {
                    if (!real_boxes) {
                        messages << m.text;
                        return;
                    }
                    QMessageBox box(m.icon, m.title, m.text, QMessageBox::Ok, m.parent);
                    box.exec();
                },
            .file = [this](const dso::file_request&) { return answer; },
        });
    }

    void cleanupTestCase()
    {
        inst.halt();
        w.reset();
        answers.reset();
    }

    void soak()
    {
        w = std::make_unique<dso::main_frm>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [this] { watch(); });
        watcher.start(3);

        new_line();
        switch_on();
        if (QTest::currentTestFailed())
            return;
        restart_log_tracking(false);
        clock.start();
        const qint64 end_ms = qint64(soak_seconds()) * 1000;

        dso::sim::split_mix plan(2024);
        while (clock.elapsed() < end_ms) {
            ++n.cycles;
            inst.start(line->master());

            // A stretch of streaming with the user busy: each action at a random moment.
            const int kind = int(plan.between(0, 9));
            spin(int(plan.between(50, 400)));
            if (kind <= 3) {
                w->clear_log();
                ++n.clears;
            }
            spin(int(plan.between(20, 300)));
            if (kind % 3 == 0)
                load_good_file();
            if (QTest::currentTestFailed())
                return;
            if (kind == 5)
                load_bad_file();
            if (kind == 7) {
                // The user cancels the dialog.
                const std::string unit = w->state().signal_unit;
                load(QString());
                QCOMPARE(w->state().signal_unit, unit);
                ++n.cancels;
            }
            if (QTest::currentTestFailed())
                return;
            if (kind == 2 || kind == 6) {
                // Closed while the instrument sends. Closing takes what the line holds; what
                // comes while the port is closed is lost, as on a real line (a frame of other
                // values the window must never see), and it goes on from the first byte after
                // the open.
                inst.halt();
                QVERIFY(!inst.failed);
                switch_off();
                QVERIFY(write_while_closed(*line));
                spin(int(plan.between(1, 60)));
                switch_on();
                inst.start(line->master());
                ++n.switch_cycles;
            }
            if (QTest::currentTestFailed())
                return;
            spin(int(plan.between(50, 400)));

            if (n.cycles % 9 == 4) {
                // Hung up with bytes still in the line: what the window took is the start of
                // what was written; the rest is gone with the line.
                inst.halt();
                line->close_master();
                QTRY_VERIFY_WITH_TIMEOUT(!w->comm().is_open(), 30000);
                QTRY_COMPARE_WITH_TIMEOUT(w->comm().waiting(), qsizetype(0), 60000);
                QCOMPARE(w->state().port_switch, std::int16_t(0));
                QVERIFY2(first_fault.isEmpty(), qPrintable(first_fault));
                if (w->log().resets() != log_resets) {
                    // Cleared in this stretch: only the sound form of the log can be checked.
                    log_resets = w->log().resets();
                    log_checked = w->log().size();
                } else {
                    check_log(true);
                }
                if (QTest::currentTestFailed())
                    return;
                inst.ref = w->state();  // the reference goes on from what the window has
                loaded_at = -1;
                restart_log_tracking(plan.chance(0.5));
                new_line();
                switch_on();
                ++n.live_hangups;
                continue;
            }

            drain();
            if (QTest::currentTestFailed())
                return;
            check_against_reference();
            if (QTest::currentTestFailed())
                return;
            restart_log_tracking(plan.chance(0.8));

            if (n.cycles % 7 == 2) {
                // Hung up once everything was taken; a new line, opened from the switch.
                line->close_master();
                QTRY_VERIFY_WITH_TIMEOUT(!w->comm().is_open(), 30000);
                QCOMPARE(w->state().port_switch, std::int16_t(0));
                new_line();
                switch_on();
                ++n.hangups;
            } else if (n.cycles % 7 == 5) {
                switch_off();
                switch_on();
                ++n.switch_cycles;
            }
            if (QTest::currentTestFailed())
                return;
        }
        drain();
        if (QTest::currentTestFailed())
            return;
        check_against_reference();
        if (QTest::currentTestFailed())
            return;
        restart_log_tracking(true);
        switch_off();
        watcher.stop();

        // Only line failures were reported: one per hang-up.
        QCOMPARE(messages.size(), n.hangups + n.live_hangups);
        QCOMPARE(modal_boxes, n.refused_loads);

        qInfo("%d s: %d cycles, %d checks, %llu bytes written, %d samples, %d hang-ups (%d with bytes in the line), "
              "%d switch off/on, %d clears, %d loads, %d refused, %d cancelled; %d hang-ups lost bytes in the line",
              int(clock.elapsed() / 1000), n.cycles, n.checks, static_cast<unsigned long long>(inst.written),
              w->state().rece_count, n.hangups + n.live_hangups, n.live_hangups, n.switch_cycles, n.clears, n.loads,
              n.refused_loads, n.cancels, n.line_gaps);
        const auto& fr = inst.faults.report();
        qInfo("faults: %llu garbage runs, %llu dropped, %llu duplicated, %llu cut frames",
              static_cast<unsigned long long>(fr.garbage_runs), static_cast<unsigned long long>(fr.dropped),
              static_cast<unsigned long long>(fr.duplicated), static_cast<unsigned long long>(fr.cuts));

        // Memory apart from the logs: the last quarter against the first. The heap in use is
        // the exact figure; the resident size also counts pages of a log's capacity never
        // touched yet, and fragments, so its bound is wider.
        if (memory.size() < 8) {
            qInfo("%zu checks are too few to judge memory", memory.size());
            return;
        }
        const std::size_t q = memory.size() / 4;
        memory_sample first{0, 0}, last{0, 0};
        for (std::size_t i = 0; i < q; ++i) {
            first.heap += memory[i].heap / double(q);
            first.resident += memory[i].resident / double(q);
            last.heap += memory[memory.size() - 1 - i].heap / double(q);
            last.resident += memory[memory.size() - 1 - i].resident / double(q);
        }
        constexpr double mb = 1048576.0;
        qInfo("apart from the logs: heap %.1f MB in the first quarter, %.1f MB in the last; resident %.1f MB, %.1f MB",
              first.heap / mb, last.heap / mb, first.resident / mb, last.resident / mb);
        // AddressSanitizer has its own heap, keeps freed blocks in quarantine (up to 256 MB)
        // and finds leaks itself at exit: there these figures say nothing.
        if (!under_asan) {
            QVERIFY2(last.heap <= first.heap + 16 * mb,
                     qPrintable(QStringLiteral("heap grew from %1 MB to %2 MB").arg(first.heap / mb).arg(last.heap / mb)));
            QVERIFY2(last.resident <= first.resident + 96 * mb,
                     qPrintable(QStringLiteral("resident memory grew from %1 MB to %2 MB")
                                    .arg(first.resident / mb)
                                    .arg(last.resident / mb)));
        }
    }
};

QTEST_MAIN(tst_soak)
#include "tst_soak.moc"
