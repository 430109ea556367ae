// SPDX-License-Identifier: MIT
// The two file commands as the user meets them: the dialog (answered through the dialog seam,
// or Qt's real dialog on the offscreen platform), real files in a temporary folder, the real
// message box for every failure, and the progress box of long work with its cancel button.
#include "display_fixture.h"
#include "file_commands.h"
#include "file_dialog.h"
#include "files_support.h"
#include "nonregular_files.h"
#include "wave_drawing.h"
#include "wave_file.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using files_test::busy_state;
using files_test::many_values;
using files_test::modal_driver;
using files_test::entries;
using files_test::read_all;
using files_test::state_diff;
using files_test::write_all;

namespace {

// The 43 bytes a save of worked_example_state() must produce: signal frequency and unit, sampling
// frequency and unit, the samples on one line with a space after each, then a closing 800 line.
// Lines end in CR LF and the two numbers stand between spaces, so a comparison with it checks the
// layout byte for byte.
const QByteArray worked_example(" 50 \r\nHz\r\n 5 \r\nKHz\r\n128 130 127 125 \r\n800\r\n");

// The worked example as the window holds it after start-up and one group of samples.
void worked_example_state(dso::scope_state& s, dso::receive_log& log)
{
    // Starts from started_state(), so whatever s held before is gone. The log is appended to and
    // not cleared, so it has to come in empty, or its older values would precede the four added
    // here.
    s = dso::started_state();
    s.signal_freq = 50;
    s.sample_freq = 5;
    s.sample_unit = "KHz";
    s.write_pos = 4;
    s.rece_count = 4;
    s.trace_end = 4;
    // The four values go to both places: sample_buf is what the plot shows, while the log supplies
    // the sample line of a saved file. The save test that appends 7 to the log alone finds 7 in
    // the file.
    const std::uint8_t group[] = {128, 130, 127, 125};
    for (std::size_t i = 0; i < 4; ++i) {
        s.sample_buf[i] = group[i];
        log.append_value(group[i]);
    }
}

// What record_box() copies out of a message box before closing it. While shown is false no message
// box has come up, and the other members still hold their defaults.
struct box_seen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
};

// Records a message box and closes it; anything else is closed as well, so nothing hangs.
modal_driver::handler record_box(box_seen& seen)
{
    // The handler keeps a reference to seen, so that object must live until the box has been
    // answered. The values are copied first, because the box may be gone once done() has ended it
    // and the tested call has returned.
    return [&seen](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            seen.shown = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.parent = box->parentWidget();
        }
        // done() ends the dialog's own event loop with a rejected result, and the command that
        // opened it can then return. A widget that is not a QDialog has no such call and gets a
        // plain close().
        if (auto* d = qobject_cast<QDialog*>(w))
            d->done(QDialog::Rejected);
        else
            w->close();
    };
}

// A name put into the dialog's name box. QFileDialog::selectFile leaves that box alone while it
// has the keyboard focus (the user may be typing there), which it has or not depending on the
// dialogs before: the focus is taken off it first, as a click elsewhere would.
void choose_name(QFileDialog* fd, const QString& name)
{
    // The focus widget can be null when nothing in the application has the keyboard, hence the
    // check.
    if (QWidget* typing = QApplication::focusWidget())
        typing->clearFocus();
    fd->selectFile(name);
}

// Clicks the given button of a message box. A message box without that button, or another kind of
// dialog, is rejected instead, so press(w, QMessageBox::Cancel) also serves to cancel a
// QFileDialog. A widget that is no dialog is left as it is.
void press(QWidget* w, QMessageBox::StandardButton which)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->button(which))
        box->button(which)->click();
    else if (auto* d = qobject_cast<QDialog*>(w))
        d->done(QDialog::Rejected);
}

} // namespace

// Tests that create a dso::answering_dialogs have the file request answered by a lambda; the real_
// tests leave it out and steer Qt's dialog through modal_driver. The window member is the parent
// passed to the commands and shared by the tests, while dialogs, states and folders are made fresh
// in each. As a QWidget member it needs a QApplication to exist before the test object does.
class tst_file_commands : public QObject {
    Q_OBJECT

    QWidget window;

private slots:
    // QtTest runs this once before the first test, so the commands have a visible parent window
    // from the start.
    void initTestCase()
    {
        window.resize(400, 300);
        window.show();
    }

    // Saves the worked example, loads the file back into a different state, then cancels a second
    // save, all with one dlg, so what each command leaves in the dialog properties is seen by the
    // next.
    void worked_example_round_trip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The name has Chinese characters and a space, so the path also checks that names outside
        // ASCII survive the save and the load.
        const QString path = dir.filePath(QStringLiteral("示例 1.txt"));
        dso::file_dialog dlg;
        QList<dso::file_request> asked;
        QString answer = path;
        // The lambda refers to answer instead of copying it, so clearing the string further down
        // turns the same seam into a cancelled dialog. Each request is kept in asked, in the order
        // of the commands.
        const dso::answering_dialogs answers({.file = [&](const dso::file_request& r) {
            asked << r;
            return answer;
        }});
        // No handler is queued here: a modal widget that came up would be rejected and counted,
        // and the check of unexpected() at the end would fail.
        modal_driver driver;

        dso::scope_state s;
        dso::receive_log log;
        worked_example_state(s, log);
        const dso::scope_state saved_from = s;
        QVERIFY(dso::save_file(&window, dlg, s, log));
        QCOMPARE(read_all(path), worked_example);
        // 6 + 4 + 5 + 5 + 18 + 5 bytes for the six lines, each with its CR LF; the sample line is
        // four times three digits and a space, plus the line end.
        QCOMPARE(read_all(path).size(), 43);
        QVERIFY(state_diff(s, saved_from).isEmpty());  // a save changes no state
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].save);
        QCOMPARE(asked[0].title, QStringLiteral("保存波形文件"));
        QCOMPARE(asked[0].folder, QDir::homePath());
        QCOMPARE(asked[0].name_filters, QStringList{QStringLiteral("文档文件(*.txt)")});
        QCOMPARE(asked[0].suggested_name, QStringLiteral("波形.txt"));
        QCOMPARE(asked[0].default_suffix, QStringLiteral("txt"));
        QCOMPARE(asked[0].parent, &window);
        QCOMPARE(dlg.file_name, path);
        QCOMPARE(dlg.filter, QStringLiteral("文档文件(*.txt)|*.txt"));

        // Loading into busy_state() and not into a fresh state shows which fields the file
        // replaces: expected is a copy of it with just those fields changed, so an extra change
        // appears in the diff.
        const dso::scope_state before = busy_state();
        dso::scope_state t = before;
        int redraws = 0;
        // Filled inside the redraw callback, because a check after open_file() returns could not
        // tell whether the redraw ran before or after the state was set.
        std::int16_t trace_end_at_redraw = 0;
        QVERIFY(dso::open_file(&window, dlg, t, [&] {
            ++redraws;
            trace_end_at_redraw = t.trace_end;
        }));
        QCOMPARE(redraws, 1);
        QCOMPARE(trace_end_at_redraw, std::int16_t(3));  // the plot is redrawn after the state changed
        dso::scope_state expected = before;
        expected.signal_freq = 50;
        expected.signal_unit = "Hz";
        expected.sample_freq = 5;
        expected.sample_unit = "KHz";
        expected.sample_buf[0] = 128;
        expected.sample_buf[1] = 130;
        expected.sample_buf[2] = 127;
        expected.sample_buf[3] = 125;
        // The place after the last loaded value is cleared, and trace_end is the index of the last
        // value: four samples fill 0 to 3, so place 4 is zero and trace_end is 3. The state that
        // was saved had 4 there, so a load does not bring that number back.
        expected.sample_buf[4] = 0;
        expected.trace_end = 3;
        const QString diff = state_diff(t, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        QCOMPARE(asked.size(), 2);
        QVERIFY(!asked[1].save);
        QCOMPARE(asked[1].title, QStringLiteral("打开波形文件"));
        QCOMPARE(asked[1].folder, QDir::homePath());  // "c:\" is the home folder here
        QCOMPARE(asked[1].name_filters, (QStringList{QStringLiteral("文档文件(*.txt)"), QStringLiteral("所有文件(*)")}));
        QCOMPARE(asked[1].suggested_name, QString());
        QCOMPARE(asked[1].default_suffix, QString());
        // The properties stay as the open command left them.
        QCOMPARE(dlg.dialog_title, QStringLiteral("打开波形文件"));
        QCOMPARE(dlg.init_dir, QStringLiteral("c:\\"));
        QCOMPARE(dlg.filter, QStringLiteral("(*.txt)"));
        QCOMPARE(dlg.file_name, path);

        // The next save starts in the folder of the file just loaded; cancelling it writes nothing.
        answer.clear();
        // An empty path from the dialog means cancelled. The save returns false and empties
        // dlg.file_name, although the load before it had left a path there.
        QVERIFY(!dso::save_file(&window, dlg, t, log));
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked[2].folder, dir.path());
        QCOMPARE(dlg.file_name, QString());
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("示例 1.txt")});
        QCOMPARE(driver.unexpected(), 0);
    }

    // One row for each case in wave_cases::broken_files(). The message holds a %1 where the path
    // goes, and a line of 0 or less means the message names no line.
    void broken_files_are_refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<long long>("line");
        QTest::addColumn<QString>("message");
        for (const auto& b : wave_cases::broken_files())
            QTest::newRow(b.name) << b.file << b.line << b.message;
    }
    void broken_files_are_refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(long long, line);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("坏的 wave.txt"));
        QVERIFY(write_all(path, file));
        dso::file_dialog dlg;
        const dso::answering_dialogs answers({.file = [&](const dso::file_request&) { return path; }});
        modal_driver driver;
        box_seen box;
        // The handler must be queued before open_file(), which does not return until the message
        // box is closed; the driver's timer answers the box from inside that call.
        driver.expect(record_box(box));

        // The load has to be all or nothing: even when the bad line comes after good ones, the
        // state must equal the copy taken here, and the redraw must not run.
        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        int redraws = 0;
        QVERIFY(!dso::open_file(&window, dlg, s, [&] { ++redraws; }));
        QVERIFY(box.shown);
        QCOMPARE(box.text, message.arg(path));
        QVERIFY(box.text.contains(path));
        // The line number is looked for in its full wording, so a number that happens to be in the
        // path or elsewhere in the text does not pass for it.
        if (line > 0)
            QVERIFY(box.text.contains(QStringLiteral("第 %1 行").arg(line)));
        QCOMPARE(box.title, QStringLiteral("数字存储示波器"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.parent, &window);
        QCOMPARE(redraws, 0);
        const QString diff = state_diff(s, before);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QCOMPARE(read_all(path), file);
        QCOMPARE(driver.unexpected(), 0);
    }

    void unopenable_file_is_reported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "gone.txt" << "文件不存在。";
        QTest::newRow("a folder") << "folder.txt" << "这是一个文件夹，不是文件。";
    }
    void unopenable_file_is_reported()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folder is made for both rows. In the "missing" row it is merely a neighbour, and
        // gone.txt is never created.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
        const QString path = dir.filePath(name);
        dso::file_dialog dlg;
        const dso::answering_dialogs answers({.file = [&](const dso::file_request&) { return path; }});
        modal_driver driver;
        box_seen box;
        driver.expect(record_box(box));
        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        int redraws = 0;
        QVERIFY(!dso::open_file(&window, dlg, s, [&] { ++redraws; }));
        QCOMPARE(box.text, QStringLiteral("无法打开文件 “%1”：%2").arg(path, reason));
        QCOMPARE(redraws, 0);
        QVERIFY(state_diff(s, before).isEmpty());
    }

    // The column what names the obstacle put in the target's place: "folder" and "fifo" are passed
    // on to nonregular_files::make(), while "limit" means an ordinary file and a lowered file size
    // limit.
    void failed_save_is_reported_data()
    {
        QTest::addColumn<QString>("what");  // what stands where the file would go
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder" << "已有同名的文件夹。";
        QTest::newRow("a FIFO") << "fifo" << "这里是一个命名管道（FIFO），不是普通文件，不能用波形文件替换它。";
        QTest::newRow("a file, under a file size limit")
            << "limit" << "写入失败：文件超过了系统允许的最大长度（ulimit -f）。原文件保持不变。";
    }
    void failed_save_is_reported()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("rec.txt"));
        // 500 bytes, well under the 4096 byte limit, so the old file can be written before the
        // limit applies and later compared whole.
        const QByteArray old_bytes = QByteArray("old\r\n").repeated(100);
        if (what == QLatin1String("limit"))
            QVERIFY(write_all(target, old_bytes));
        else
            QCOMPARE(nonregular_files::make(what, target), QString());
        // A file inside the folder shows whether the folder itself survived: one that was removed
        // and made again would have the same name but be empty.
        if (what == QLatin1String("folder"))
            QVERIFY(write_all(QDir(target).filePath(QStringLiteral("inside")), "keep"));
        dso::file_dialog dlg;
        const dso::answering_dialogs answers({.file = [&](const dso::file_request&) { return target; }});
        modal_driver driver;
        box_seen box;
        driver.expect(record_box(box));
        dso::scope_state s;
        dso::receive_log log;
        worked_example_state(s, log);
        // The cast wraps at 256, so the values run 0 to 255 over and over. With a space after each
        // they come to about 10,700 bytes, more than twice the limit, so the write has to fail
        // part of the way.
        for (int i = 0; i < 3000; ++i)
            log.append_value(static_cast<std::uint8_t>(i));  // more than the limit below
        // The block ends the life of the limit object as soon as save_file() returns, so the
        // checks below run without it. For the other rows RLIM_INFINITY sets no bound. saved
        // starts as true so that a result never assigned would fail the test.
        bool saved = true;
        {
            const nonregular_files::file_size_limit limit(what == QLatin1String("limit") ? 4096 : RLIM_INFINITY);
            saved = dso::save_file(&window, dlg, s, log);
        }
        QVERIFY(!saved);
        QCOMPARE(box.text, QStringLiteral("无法保存文件 “%1”：").arg(target) + reason);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("数字存储示波器"));
        QCOMPARE(box.parent, &window);
        // The one name in the folder is the target: a temporary file left behind by the failed
        // save would appear here, hidden or not.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("rec.txt")});
        // Each obstacle is checked in its own way. The FIFO is looked at through QFileInfo and not
        // read, because opening a FIFO for reading can block for as long as nobody writes to it.
        if (what == QLatin1String("folder"))
            QCOMPARE(read_all(QDir(target).filePath(QStringLiteral("inside"))), QByteArray("keep"));
        else if (what == QLatin1String("fifo"))
            QVERIFY(QFileInfo(target).exists() && !QFileInfo(target).isFile());
        else
            QCOMPARE(read_all(target), old_bytes);
        QCOMPARE(driver.unexpected(), 0);
    }

    void read_only_folder_keeps_the_old_file()
    {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_all(path, "old bytes\r\n"));
        // Without write permission on the folder no name can be added, replaced or removed in it,
        // while the read and execute bits still let the old file be found and read.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        dso::file_dialog dlg;
        const dso::answering_dialogs answers({.file = [&](const dso::file_request&) { return path; }});
        modal_driver driver;
        box_seen box;
        driver.expect(record_box(box));
        dso::scope_state s;
        dso::receive_log log;
        worked_example_state(s, log);
        const bool saved = dso::save_file(&window, dlg, s, log);
        // The permissions go back before the first check. A failing QVERIFY returns from the test
        // at once, and QTemporaryDir could not then delete the file inside a read-only folder.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!saved);
        QCOMPARE(box.text, QStringLiteral("无法保存文件 “%1”：没有写入权限。原文件保持不变。").arg(path));
        QCOMPARE(read_all(path), QByteArray("old bytes\r\n"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("rec.txt")});
    }

    // Both commands are cancelled in turn with the same state, log and dlg. A cancelled dialog is
    // no error, so no message box may appear, and last_folder() must stay empty because no file
    // was chosen.
    void cancel_changes_nothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        dso::file_dialog dlg;
        const dso::answering_dialogs answers({.file = [](const dso::file_request&) { return QString(); }});
        modal_driver driver;
        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        dso::receive_log log;
        log.assign("1 2 3 ");
        QVERIFY(!dso::save_file(&window, dlg, s, log));
        QCOMPARE(dlg.file_name, QString());
        int redraws = 0;
        QVERIFY(!dso::open_file(&window, dlg, s, [&] { ++redraws; }));
        QCOMPARE(dlg.file_name, QString());
        QCOMPARE(redraws, 0);
        QVERIFY(state_diff(s, before).isEmpty());
        QCOMPARE(log.text(), std::string("1 2 3 "));
        QCOMPARE(dlg.last_folder(), QString());
        QCOMPARE(entries(dir.path()), QStringList());
        QCOMPARE(driver.unexpected(), 0);
    }

    // Qt's own dialog, as a user sees it: started where it should, with the right filters.
    void real_open_dialog()
    {
        // There is no answering_dialogs in this test, so open_file() brings up Qt's dialog and
        // blocks in it until the queued handler has accepted it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_all(path, worked_example));
        dso::file_dialog dlg;
        modal_driver driver;
        QString title, folder;
        QStringList filters;
        bool existing_only = false;
        // What the dialog shows is copied to the outer variables and compared after the call,
        // since a failed check in the handler would leave the dialog open. A different widget is
        // closed, and the empty title then fails the test.
        driver.expect([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            if (!fd) {
                w->close();
                return;
            }
            title = fd->windowTitle();
            folder = fd->directory().absolutePath();
            filters = fd->nameFilters();
            existing_only = fd->fileMode() == QFileDialog::ExistingFile;
            choose_name(fd, path);
            // The cast is there for access: accept() is protected in QFileDialog but public in
            // QDialog, and as it is virtual the call still reaches the file dialog's own version.
            static_cast<QDialog*>(fd)->accept();  // QFileDialog::accept, which checks the name
        });
        dso::scope_state s = busy_state();
        int redraws = 0;
        QVERIFY(dso::open_file(&window, dlg, s, [&] { ++redraws; }));
        QCOMPARE(title, QStringLiteral("打开波形文件"));
        QCOMPARE(folder, QDir(QDir::homePath()).absolutePath());
        QCOMPARE(filters, (QStringList{QStringLiteral("文档文件(*.txt)"), QStringLiteral("所有文件(*)")}));
        QVERIFY(existing_only);
        QCOMPARE(dlg.file_name, path);
        QCOMPARE(redraws, 1);
        QCOMPARE(s.sample_unit, std::string("KHz"));
        QCOMPARE(s.trace_end, std::int16_t(3));
        QCOMPARE(driver.pending(), std::size_t(0));
        QCOMPARE(driver.unexpected(), 0);
    }

    void real_dialogs_cancelled()
    {
        dso::file_dialog dlg;
        modal_driver driver;
        int dialogs = 0;
        // expect() stores a copy of the lambda each time, but both copies refer to the same
        // counter, so a count of 2 shows that both commands opened a real file dialog.
        auto cancel = [&](QWidget* w) {
            dialogs += qobject_cast<QFileDialog*>(w) != nullptr;
            press(w, QMessageBox::Cancel);
        };
        driver.expect(cancel);
        driver.expect(cancel);
        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        dso::receive_log log;
        int redraws = 0;
        QVERIFY(!dso::save_file(&window, dlg, s, log));
        QCOMPARE(dlg.file_name, QString());
        QVERIFY(!dso::open_file(&window, dlg, s, [&] { ++redraws; }));
        QCOMPARE(dlg.file_name, QString());
        QCOMPARE(dialogs, 2);
        QCOMPARE(redraws, 0);
        QVERIFY(state_diff(s, before).isEmpty());
        QCOMPARE(driver.unexpected(), 0);
    }

    // A name typed without ".txt" gets it; replacing a file is asked first, and "No" keeps it.
    void real_save_dialog()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        dso::file_dialog dlg;
        // The save dialog takes its starting folder from init_dir when no file has been chosen
        // yet, and the bare name "rec" below is resolved against that folder.
        dlg.init_dir = dir.path();
        modal_driver driver;
        QString title, folder, proposed;
        QStringList filters;
        bool save_mode = false;
        driver.expect([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            if (!fd) {
                w->close();
                return;
            }
            title = fd->windowTitle();
            folder = fd->directory().absolutePath();
            filters = fd->nameFilters();
            save_mode = fd->acceptMode() == QFileDialog::AcceptSave;
            // value(0) gives an empty string when nothing is selected, where indexing an empty
            // list would stop the test run.
            proposed = QFileInfo(fd->selectedFiles().value(0)).fileName();
            choose_name(fd, QStringLiteral("rec"));
            static_cast<QDialog*>(fd)->accept();  // QFileDialog::accept, which checks the name
        });
        dso::scope_state s;
        dso::receive_log log;
        worked_example_state(s, log);
        QVERIFY(dso::save_file(&window, dlg, s, log));
        QCOMPARE(title, QStringLiteral("保存波形文件"));
        QCOMPARE(folder, dir.path());
        QCOMPARE(filters, QStringList{QStringLiteral("文档文件(*.txt)")});
        QVERIFY(save_mode);
        QCOMPARE(proposed, QStringLiteral("波形.txt"));
        QCOMPARE(dlg.file_name, path);
        QCOMPARE(read_all(path), worked_example);

        // Saving over it: the dialog asks; "No" returns to the dialog, which is then cancelled.
        s.signal_freq = 60;
        QString question;
        // The accept() in here opens the overwrite question and waits for it, so this handler is
        // still running when the driver calls the next one. It is used twice, for the "No" and the
        // "Yes" answer.
        auto pick_rec = [](QWidget* w) {
            if (auto* fd = qobject_cast<QFileDialog*>(w)) {
                choose_name(fd, QStringLiteral("rec"));
                static_cast<QDialog*>(fd)->accept();  // QFileDialog::accept, which checks the name
            } else {
                w->close();
            }
        };
        // Three handlers for one save: the file dialog, the question on top of it, and the file
        // dialog again. The driver ignores a widget it has just answered, but the question came in
        // between, so the returning file dialog counts as new and takes the third handler.
        driver.expect(pick_rec);
        driver.expect([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                question = box->text();
            press(w, QMessageBox::No);
        });
        driver.expect([](QWidget* w) { press(w, QMessageBox::Cancel); });
        QVERIFY(!dso::save_file(&window, dlg, s, log));
        QVERIFY2(question.contains(QStringLiteral("rec.txt")), qPrintable(question));
        QCOMPARE(dlg.file_name, QString());
        QCOMPARE(read_all(path), worked_example);

        // "Yes" replaces it.
        driver.expect(pick_rec);
        // Two handlers are enough this time: after "Yes" the file dialog closes by itself. One
        // left over would show in pending() at the end.
        driver.expect([](QWidget* w) { press(w, QMessageBox::Yes); });
        QVERIFY(dso::save_file(&window, dlg, s, log));
        QCOMPARE(read_all(path), QByteArray(" 60 \r\nHz\r\n 5 \r\nKHz\r\n128 130 127 125 \r\n800\r\n"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("rec.txt")});
        QCOMPARE(driver.pending(), std::size_t(0));
        QCOMPARE(driver.unexpected(), 0);
    }

    // A recording far longer than 800 values: the last 800 are loaded and drawn, and one
    // message says so.
    void long_recording_loads()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("35 s of the demo.txt"));
        constexpr int values = 124075;  // 35 s at 115200 baud
        QVERIFY(write_all(path, many_values(values, "800\r\n")));
        QList<dso::message_request> messages;
        // Answering the message through the seam stores the whole request, so its icon, title and
        // parent can be checked with no message box on the screen.
        const dso::answering_dialogs answers({.message = [&](const dso::message_request& m) { messages << m; },
                                              .file = [&](const dso::file_request&) { return path; }});
        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        dso::plot_surface plot;
        plot.resize(533, 333);
        dso::test::start_up(s, plot);
        // start_up() works on the state as well as the plot, so the busy state is put back before
        // the load; the diff below is taken against before.
        s = before;
        dso::file_dialog dlg;
        int redraws = 0;
        QVERIFY(dso::open_file(&window, dlg, s, [&] {
            ++redraws;
            dso::redraw(plot, s);
        }));
        QCOMPARE(redraws, 1);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("文件含 124075 个采样值，已显示最后 800 个。"));
        QCOMPARE(messages[0].icon, QMessageBox::Information);
        QCOMPARE(messages[0].title, QStringLiteral("数字存储示波器"));
        QCOMPARE(messages[0].parent, &window);

        dso::scope_state expected = before;
        expected.signal_freq = 50;
        expected.signal_unit = "Hz";
        expected.sample_freq = 5;
        expected.sample_unit = "KHz";
        // The file counts upwards modulo 256, so place i holds value number 123275 + i. That makes
        // the first one 139 and the last, number 124074, 170; a window shifted by a single value
        // would differ everywhere.
        for (int i = 0; i < 800; ++i)
            expected.sample_buf[static_cast<std::size_t>(i)] = static_cast<float>((values - 800 + i) % 256);
        expected.sample_buf[800] = 0.0f;
        expected.trace_end = 799;
        const QString diff = state_diff(s, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // The trace drawn is the one of those 800 values and the last segment down to 0, and the
        // picture shows it as the plain reference drawing does.
        QCOMPARE(plot.picture().trace_end, std::int16_t(799));
        QVERIFY(plot.picture().samples == expected.sample_buf);
        const QImage shown = plot.rendered_image();
        // The reference is drawn from the same picture data at the same size and device pixel
        // ratio, so the two images can be compared pixel by pixel.
        const QImage plain = dso::test::plain_plot(plot.picture(), QSize(533, 333), shown.devicePixelRatio());
        // Two empty pictures would match as well, so the reference must first be shown to contain
        // a trace.
        QVERIFY(dso::test::count_rgb(plain, dso::test::white) > 300);  // a trace across the plot
        const dso::test::picture_difference d = dso::test::compare_pictures(shown, plain);
        QVERIFY2(d.max_distance <= 1, qPrintable(dso::test::difference_text(d)));
    }

    // The progress box of a load or a save, cancelled the ways a user can: its button, Escape,
    // its close box. Nothing changes, nothing is written, nothing is said.
    void cancel_leaves_everything_as_it_was_data()
    {
        // Two commands times three ways to cancel give six rows, with names such as "load,
        // escape".
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("how");
        for (const bool save : {false, true})
            for (const char* how : {"button", "escape", "close"})
                QTest::addRow("%s, %s", save ? "save" : "load", how) << save << QString::fromLatin1(how);
    }
    void cancel_leaves_everything_as_it_was()
    {
        QFETCH(bool, save);
        QFETCH(QString, how);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        const QByteArray old_bytes = many_values(5000, "800\r\n");
        QVERIFY(write_all(path, old_bytes));
        QStringList boxes;
        QList<dso::message_request> messages;
        // The progress callback plays the user while the command is still running. A QVERIFY that
        // fails in it leaves just the lambda, but the failure is still recorded for the test.
        const dso::answering_dialogs answers({
            .message = [&](const dso::message_request& m) { messages << m; },
            .file = [&](const dso::file_request&) { return path; },
            .progress =
                [&](dso::progress_box& box) {
                    boxes << box.windowTitle();
                    QVERIFY(box.isVisible());
                    QVERIFY(box.isModal());
                    if (how == QLatin1String("button"))
                        QTest::mouseClick(box.cancel_button(), Qt::LeftButton);
                    else if (how == QLatin1String("escape"))
                        QTest::keyClick(&box, Qt::Key_Escape);
                    else
                        box.close();
                    QVERIFY(box.cancel_requested());
                    QVERIFY(box.isVisible());  // up until the work has stopped
                    QVERIFY(!box.cancel_button()->isEnabled());
                },
            .progress_delay_ms = 0,
        });
        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        dso::receive_log log;
        // The log differs from the 5000 values on disk, so a save that wrote something in spite of
        // the cancel would change the bytes read back.
        log.assign("1 2 3 ");
        dso::file_dialog dlg;
        int redraws = 0;
        if (save)
            QVERIFY(!dso::save_file(&window, dlg, s, log));
        else
            QVERIFY(!dso::open_file(&window, dlg, s, [&] { ++redraws; }));
        QCOMPARE(boxes, QStringList{save ? QStringLiteral("保存波形文件") : QStringLiteral("打开波形文件")});
        QCOMPARE(redraws, 0);
        QVERIFY(messages.isEmpty());
        const QString diff = state_diff(s, before);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QCOMPARE(read_all(path), old_bytes);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("rec.txt")});
        QCOMPARE(QApplication::activeModalWidget(), nullptr);  // the box is gone
        // Being hidden is not enough: the box must no longer be a child of the window, or each
        // cancelled command would leave one more behind.
        QVERIFY(window.findChildren<dso::progress_box*>().isEmpty());
    }

    // Not cancelled, the box shows how far the work is and goes once it is done.
    void progress_box_while_the_work_runs()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_all(path, many_values(3000000, "800\r\n")));  // about 11 MB, several pieces
        QString label;
        // -1 stands for a callback that never ran, which keeps that case apart from the expected
        // value of 0.
        int progress_seen = -1;
        const dso::answering_dialogs answers({
            .message = [](const dso::message_request&) {},
            .file = [&](const dso::file_request&) { return path; },
            .progress =
                [&](dso::progress_box& box) {
                    // The label is found by its object name, so progress_label has to stay in step
                    // with the name set in the progress box.
                    label = box.findChild<QLabel*>(QStringLiteral("progress_label"))->text();
                    auto* bar = box.findChild<QProgressBar*>();
                    progress_seen = bar->value();
                },
            .progress_delay_ms = 0,
        });
        dso::scope_state s = busy_state();
        dso::file_dialog dlg;
        // An empty redraw function is passed, so open_file() has to cope with a caller that wants
        // no redraw.
        QVERIFY(dso::open_file(&window, dlg, s, {}));
        QCOMPARE(label, QStringLiteral("正在读取 “%1” ……").arg(path));
        QCOMPARE(progress_seen, 0);  // shown before the work starts
        QCOMPARE(s.trace_end, std::int16_t(799));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // The state written is the state when the dialog closed: what arrives while the dialog is
    // up is in the file, what arrives while the file is being written is not.
    void save_writes_the_state_when_the_dialog_closed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        dso::scope_state s;
        dso::receive_log log;
        worked_example_state(s, log);
        // Both callbacks change s and log while save_file() is working with them, the way received
        // data would. The first change must reach the file and the second must not, so the command
        // needs its own copy taken between the two.
        const dso::answering_dialogs answers({
            .file =
                [&](const dso::file_request&) {
                    s.signal_freq = 60;  // a frame received while the dialog is up
                    log.append_value(7);
                    return path;
                },
            .progress =
                [&](dso::progress_box&) {
                    s.signal_freq = 70;  // and one while the file is written
                    s.sample_unit = "MHz";
                    log.append_value(9);
                },
            .progress_delay_ms = 0,
        });
        dso::file_dialog dlg;
        QVERIFY(dso::save_file(&window, dlg, s, log));
        // 60 and the added 7 come from the time of the dialog; 70, MHz and 9 came too late.
        QCOMPARE(read_all(path), QByteArray(" 60 \r\nHz\r\n 5 \r\nKHz\r\n128 130 127 125 7 \r\n800\r\n"));
    }

    void filters_data()
    {
        // The windows column holds descriptions and patterns in turn, separated by "|", with ";"
        // between patterns. The qt column has one string per filter, with the patterns in brackets
        // separated by spaces.
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QStringList>("qt");
        QTest::newRow("save filter") << "文档文件(*.txt)|*.txt" << QStringList{"文档文件(*.txt)"};
        // With no "|" the text is a description alone. Its patterns are taken from the brackets, a
        // missing description is filled in, and a filter for all files is added.
        QTest::newRow("open filter, no pattern part") << "(*.txt)" << QStringList{"文档文件(*.txt)", "所有文件(*)"};
        QTest::newRow("described, no pattern part") << "波形(*.txt;*.dat)" << QStringList{"波形(*.txt *.dat)", "所有文件(*)"};
        // These descriptions do not name their patterns, so the patterns are appended in brackets.
        // The "save filter" row already has them in its description and gets no second pair.
        QTest::newRow("two pairs") << "Text|*.txt;*.log|All|*.*"
                                   << QStringList{"Text (*.txt *.log)", "All (*.*)"};
        QTest::newRow("pattern only") << "|*.txt" << QStringList{"*.txt"};
        // A last description with no pattern after it is dropped, and the complete pair before it
        // is kept.
        QTest::newRow("dangling description") << "Text|*.txt|Other" << QStringList{"Text (*.txt)"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("no patterns at all") << "文档" << QStringList{};
    }
    void filters()
    {
        QFETCH(QString, windows);
        QFETCH(QStringList, qt);
        QCOMPARE(dso::qt_name_filters(windows), qt);
    }

    void folders_data()
    {
        // The home column is a flag and not a path: true expects QDir::homePath(), false the
        // test's temporary folder. Drive paths, an empty string and a folder that does not exist
        // all fall back to home.
        QTest::addColumn<QString>("init_dir");
        QTest::addColumn<bool>("home");
        QTest::newRow("c drive root") << "c:\\" << true;
        QTest::newRow("upper case, no slash") << "C:" << true;
        QTest::newRow("drive path") << "d:\\data\\waves" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("missing folder") << "/nonexistent/folder" << true;
        // TEMP is a marker, since the temporary folder does not exist yet when the rows are built;
        // folders() puts the real path in its place.
        QTest::newRow("existing folder") << "TEMP" << false;
    }
    void folders()
    {
        QFETCH(QString, init_dir);
        QFETCH(bool, home);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (init_dir == QLatin1String("TEMP"))
            init_dir = dir.path();
        QCOMPARE(dso::local_folder(init_dir), home ? QDir::homePath() : dir.path());
    }
};

// The macro's main() sets HOME before the tests start, so the QDir::homePath() they compare with
// is an existing temporary folder. It also creates the QApplication before the test object, which
// the window member needs.
FILES_TEST_MAIN(tst_file_commands)
#include "tst_file_commands.moc"
