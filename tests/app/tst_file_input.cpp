// SPDX-License-Identifier: MIT
// The file menu and the progress box with real keys and clicks through the X server (XTEST):
// Ctrl+O and Ctrl+S from the keyboard, the progress box's cancel button clicked with the mouse
// and Escape pressed on it. The file dialog is answered through the dialog seam.
#include "dialogs.h"
#include "main_frm.h"
#include "window_fixture.h"
#include "nonregular_files.h"
#include "wave_cases.h"
#include "x_input.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using dso::main_frm;

class tst_file_input : public QObject, dso::test::window_fixture {
    Q_OBJECT

    std::unique_ptr<x_input> x;
    QList<dso::message_request> messages;
    std::unique_ptr<QTemporaryDir> dir;

    // What a user does on the box: it has to be on screen and in front first.
    void press_on(dso::progress_box& box, const std::function<void()>& act)
    {
        // A failed QVERIFY returns from this helper only; the calling case runs on, already marked
        // as failed.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.activateWindow();
        // Real keys go to the window that has the focus, so an Escape sent too early could miss
        // the box.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        act();
        // The work starts once this returns: the cancel is in before its first step.
        QTRY_VERIFY(box.cancel_requested());
    }

private slots:
    void initTestCase()
    {
        x = std::make_unique<x_input>();
        // A skip in initTestCase skips every case of the class.
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !x->ok())
            QSKIP("needs an X server with the XTEST extension");
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        messages.clear();
        on_progress = {};
        QVERIFY(open_window(file_answers([this](const dso::message_request& m) { messages << m; }), true));
    }
    void cleanup() { close_window(); }

    void load_cancelled_data()
    {
        QTest::addColumn<bool>("by_mouse");
        QTest::newRow("cancel button clicked") << true;
        QTest::newRow("Escape pressed") << false;
    }
    void load_cancelled()
    {
        QFETCH(bool, by_mouse);
        answer = dir->filePath(QStringLiteral("long.txt"));
        QFile f(answer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wave_cases::many_values(100000, "800\r\n"));
        f.close();
        // A copy, so the load cannot change what the end state is compared with.
        const dso::scope_state before = w->state();
        bool shown = false;
        on_progress = [&](dso::progress_box& box) {
            shown = true;
            press_on(box, [&] {
                if (by_mouse)
                    x->click(box.cancel_button());
                else
                    x->key(Qt::Key_Escape);
            });
        };
        x->key(Qt::Key_O, Qt::ControlModifier);
        // Waiting for the box first matters: before it opens there is no modal widget either, and
        // the next check would pass too soon.
        QTRY_VERIFY(shown);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(messages.isEmpty());
        QVERIFY(wave_cases::state_diff(w->state(), before).isEmpty());
    }

    void save_cancelled_keeps_the_old_file()
    {
        answer = dir->filePath(QStringLiteral("rec.txt"));
        QFile f(answer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
        f.close();
        // The cast wraps, so the values run 0 to 255 over and over: 256 is logged as 0.
        for (int i = 0; i < 100000; ++i)
            w->log().append_value(static_cast<std::uint8_t>(i));
        bool shown = false;
        on_progress = [&](dso::progress_box& box) {
            shown = true;
            press_on(box, [&] { x->click(box.cancel_button()); });
        };
        x->key(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(shown);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(messages.isEmpty());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old\r\n"));
        // QDir::Hidden also lists dot files, so a partly written file left beside rec.txt fails
        // the case under either kind of name.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("rec.txt")});
    }

    void save_onto_a_fifo_is_refused()
    {
        answer = dir->filePath(QStringLiteral("pipe.txt"));
        // An empty string means the FIFO was made; otherwise it holds the reason it was not.
        QCOMPARE(nonregular_files::make(QStringLiteral("fifo"), answer), QString());
        x->key(Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text,
                 QStringLiteral("无法保存文件 “%1”：这里是一个命名管道（FIFO），不是普通文件，不能用波形文件替换它。").arg(answer));
        // The path must still exist and still not be a regular file, so the save has neither
        // removed nor replaced the FIFO.
        QVERIFY(QFileInfo(answer).exists() && !QFileInfo(answer).isFile());
    }
};

QTEST_MAIN(tst_file_input)
#include "tst_file_input.moc"
