// SPDX-License-Identifier: MIT
// The file menu in the whole window, driven by its keys: a long recording loads and the window
// goes on receiving, ticking and painting while it does; special files are refused at once; a
// save under a file-size limit fails, says so, and the program lives on. Dialogs are answered
// through the dialog seam; the progress box is the real one.
#include "dialogs.h"
#include "frame_generator.h"
#include "instrument_line.h"
#include "main_frm.h"
#include "window_fixture.h"
#include "plot_surface.h"
#include "serial_control.h"
#include "nonregular_files.h"
#include "wave_cases.h"

#include <QFile>
#include <QSet>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "window_focus.h"

#include <atomic>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using dso::main_frm;

class tst_file_menu : public QObject, dso::test::window_fixture {
    Q_OBJECT

    QList<dso::message_request> messages;
    std::function<void()> on_message;                     // a message was shown

    void command(Qt::Key key)
    {
        // A shortcut goes to the active window.
        QVERIFY(dso::test::make_active(w.get()));
        QTest::keyClick(w.get(), key, Qt::ControlModifier);
    }

private slots:
    void init()
    {
        messages.clear();
        on_progress = {};
        on_message = {};
        QVERIFY(open_window(file_answers([this](const dso::message_request& m) {
            messages << m;
            if (on_message)
                on_message();
        })));
    }
    void cleanup() { close_window(); }

    // About 100 MB of recording: long enough to read that the window has plenty to do meanwhile.
    void the_window_goes_on_while_a_long_recording_loads()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("long.txt"));
        QVERIFY(wave_cases::write_all(path, wave_cases::header("") + QByteArray("17 255 ").repeated(14'000'000) + "\r\n800\r\n"));
        answer = path;

        instrument_line pty;
        w->comm().set_device(pty.name);
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("open_comm")), Qt::LeftButton);
        QVERIFY(w->comm().is_open());
        std::atomic<bool> stop{false};
        std::thread instrument([&] {
            dso::sim::frame_generator gen;
            std::vector<std::uint8_t> bytes;
            while (!stop.load()) {
                bytes.clear();
                gen.append_frames(bytes, 100);
                pty.write_all(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
            }
        });
        QTRY_VERIFY(w->state().rece_count > 0);

        // The count at every status tick: a window that did the load itself would tick at most
        // once, late, when it came back to its event loop.
        int ticks = 0;
        QList<int> counts_at_ticks;
        connect(&w->squ_timer(), &QTimer::timeout, this, [&] {
            ++ticks;
            counts_at_ticks << w->state().rece_count;
        });
        int ticks_at_start = 0, count_at_start = 0;
        quint64 renders_at_start = 0;
        bool box_seen = false;
        on_progress = [&](dso::progress_box& box) {
            box_seen = box.isVisible();
            ticks_at_start = ticks;
            count_at_start = w->state().rece_count;
            renders_at_start = w->wave_pic().renders();
        };
        int ticks_at_end = 0, count_at_end = 0;
        quint64 renders_at_end = 0;
        on_message = [&] {  // the message of the long recording marks the end of the load
            ticks_at_end = ticks;
            count_at_end = w->state().rece_count;
            renders_at_end = w->wave_pic().renders();
        };
        command(Qt::Key_O);
        stop = true;
        instrument.join();

        QVERIFY(box_seen);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("文件含 28000000 个采样值，已显示最后 800 个。"));
        // A generous bound: the load takes several 20 ms ticks (about 200 ms here, more under a
        // sanitizer), and reception moves on from one tick to the next.
        QVERIFY2(ticks_at_end - ticks_at_start >= 3,
                 qPrintable(QStringLiteral("%1 ticks during the load").arg(ticks_at_end - ticks_at_start)));
        const QList<int> during = counts_at_ticks.mid(ticks_at_start, ticks_at_end - ticks_at_start);
        QVERIFY2(QSet<int>(during.begin(), during.end()).size() >= 2, "reception stood still during the load");
        QVERIFY2(count_at_end > count_at_start, "nothing was received during the load");
        QVERIFY2(renders_at_end > renders_at_start, "the plot was not painted during the load");
        QCOMPARE(w->state().sample_unit, std::string("KHz"));
    }

    // Each would freeze a window that opened it (a FIFO never ends an open without a writer,
    // /dev/zero never ends): refused at once, with what it is.
    void nonregular_files_are_refused_at_once_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("/dev/zero") << "/dev/zero" << "这是一个字符设备，不是普通文件，不能作为波形文件打开。";
        QTest::newRow("FIFO with no writer") << "fifo" << "这是一个命名管道（FIFO），不是普通文件，不能作为波形文件打开。";
        QTest::newRow("FIFO being fed") << "fed fifo" << "这是一个命名管道（FIFO），不是普通文件，不能作为波形文件打开。";
    }
    void nonregular_files_are_refused_at_once()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        answer = what;
        int feeder = -1;
        if (what != QLatin1String("/dev/zero")) {
            answer = dir.filePath(QStringLiteral("pipe.txt"));
            QCOMPARE(nonregular_files::make(QStringLiteral("fifo"), answer), QString());
            if (what == QLatin1String("fed fifo")) {
                feeder = ::open(nonregular_files::local(answer).c_str(), O_RDWR | O_NONBLOCK);
                QVERIFY(feeder >= 0);
                QVERIFY(::write(feeder, "1 2 3 ", 6) == 6);
            }
        }
        const dso::scope_state before = w->state();
        command(Qt::Key_O);
        if (feeder >= 0)
            ::close(feeder);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("无法打开文件 “%1”：").arg(answer) + reason);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].parent, w.get());
        QVERIFY(wave_cases::state_diff(w->state(), before).isEmpty());
    }

    void save_onto_a_device_keeps_the_node()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        answer = dir.filePath(QStringLiteral("null.txt"));
        const QString why = nonregular_files::make(QStringLiteral("char device"), answer);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        command(Qt::Key_S);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("无法保存文件 “%1”：这里是一个字符设备，不是普通文件，不能用波形文件替换它。")
                                       .arg(answer));
        struct stat st {};
        QCOMPARE(::lstat(nonregular_files::local(answer).c_str(), &st), 0);
        QVERIFY(S_ISCHR(st.st_mode));
    }

    // With SIGXFSZ at its default a write past ulimit -f would end the program and lose the log.
    void save_past_the_file_size_limit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        answer = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(wave_cases::write_all(answer, "old\r\n"));
        // The limit is well above a window's picture buffer: on Wayland those are files as well,
        // and no Qt program can paint under a smaller one.
        constexpr rlim_t limit_bytes = rlim_t(16) << 20;
        while (w->log().size() <= limit_bytes)
            for (int i = 0; i < 100000; ++i)
                w->log().append_value(static_cast<std::uint8_t>(i));
        {
            const nonregular_files::file_size_limit limit(limit_bytes);
            QVERIFY(limit.ok());
            command(Qt::Key_S);
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text,
                 QStringLiteral("无法保存文件 “%1”：写入失败：文件超过了系统允许的最大长度（ulimit -f）。原文件保持不变。")
                     .arg(answer));
        QFile f(answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old\r\n"));
        QVERIFY(w->log().size() > limit_bytes);  // the log is still there to save elsewhere
    }

    // The real progress box in the real window: its cancel button, clicked, stops the load.
    void the_progress_box_cancels()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        answer = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(wave_cases::write_all(answer, wave_cases::many_values(2000, "800\r\n")));
        const dso::scope_state before = w->state();
        bool modal = false;
        on_progress = [&](dso::progress_box& box) {
            modal = QApplication::activeModalWidget() == &box || box.isModal();
            QTest::mouseClick(box.cancel_button(), Qt::LeftButton);
        };
        command(Qt::Key_O);
        QVERIFY(modal);
        QVERIFY(messages.isEmpty());
        QVERIFY(wave_cases::state_diff(w->state(), before).isEmpty());
    }
};

QTEST_MAIN(tst_file_menu)
#include "tst_file_menu.moc"
