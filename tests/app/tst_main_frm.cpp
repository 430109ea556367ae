// SPDX-License-Identifier: MIT
// The window as a user first meets it: start-up state, layout, captions, fonts, menus, the
// status panel, the pop-up menu, the port switch and the settings panel.
#include "main_frm.h"
#include "window_fixture.h"
#include "plot_surface.h"
#include "instrument_line.h"
#include "serial_control.h"
#include "twips.h"
#include "lamp.h"
#include "widget_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include "window_focus.h"

#include <optional>

using dso::main_frm;

namespace {

// The control's line settings as the settings panel writes them.
QString settings_of(const dso::serial_control& c)
{
    // Goes through the text form, in which parity comes out as a capital letter: settings given as
    // "9600,n,8,1" read back as "9600,N,8,1". Expected values in the tests below have to be
    // written that way.
    return QString::fromStdString(dso::settings_text(c.settings()));
}

// The two parts of a message request that the tests compare, kept after the dialog has been
// answered and the request is gone.
struct message {
    QString title, text;
};

// Expected geometry, given in twips relative to the parent widget. Position and size are converted
// separately, so the width is the converted width and not the difference between two converted
// edges.
QRect tw(int x, int y, int w, int h)
{
    return {dso::twips_to_px(x), dso::twips_to_px(y), dso::twips_to_px(w), dso::twips_to_px(h)};
}

// Reads the fill colour the shape holds rather than a pixel on screen, so no paint has to happen
// first. It relies on a lamp_shape with the object name "lamp" being in the window.
QColor lamp_colour(main_frm& w)
{
    return w.findChild<dso::lamp_shape*>(QStringLiteral("lamp"))->fill();
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so each starts with
// a new window and an empty message list, and no test depends on the order of the others.
class tst_main_frm : public QObject, dso::test::window_fixture {
    Q_OBJECT

    QList<message> messages;

private slots:
    // A failed check in here makes Qt Test skip the test function, so the tests can use w without
    // checking it first.
    void init()
    {
        // Cleared before the window is built, so that a message shown during start-up would count
        // in the tests that expect none.
        messages.clear();
        // The callback records what would have been shown and returns, so a command that reports
        // something comes back to the test instead of waiting for a user.
        QVERIFY(open_window({.message = [this](const dso::message_request& m) { messages.push_back({m.title, m.text}); }}));
    }
    void cleanup() { close_window(); }

    void start_up_state()
    {
        const auto& s = w->state();
        QCOMPARE(s.zoom, 1);
        QCOMPARE(s.signal_freq, 0.0f);
        QCOMPARE(s.sample_freq, 0.0f);
        QCOMPARE(s.signal_unit, std::string("Hz"));
        QCOMPARE(s.sample_unit, std::string("Hz"));
        QCOMPARE(s.port_switch, 0);
        QCOMPARE(s.write_pos, 0);
        QCOMPARE(s.rece_count, 0);
        QCOMPARE(s.rece_state, 0);
        QCOMPARE(s.frame_pos, 0);
        QCOMPARE(s.trace_end, 0);
        // Goes through the whole buffer, including what lies beyond the 800 units the plot spans.
        for (float v : s.sample_buf)
            QCOMPARE(v, 0.0f);
        QVERIFY(!w->comm().is_open());
        QCOMPARE(w->comm().comm_port(), 1);
        // Compared as parsed settings and not as text, because the text form has a capital N where
        // this string has a small one.
        QVERIFY(w->comm().settings() == *dso::parse_settings("9600,n,8,1"));
        QCOMPARE(w->comm().waiting(), qsizetype(0));
        // The vertical scale runs upwards: the top edge is 300 and the height is -600, so the
        // bottom edge is -300 and zero lies in the middle. A value of 100 is drawn (300 - 100) /
        // 600, or a third, of the way down.
        QCOMPARE(w->wave_pic().scale_left(), 0.0f);
        QCOMPARE(w->wave_pic().scale_top(), 300.0f);
        QCOMPARE(w->wave_pic().scale_width(), 800.0f);
        QCOMPARE(w->wave_pic().scale_height(), -600.0f);
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("com_pic"))->isVisible());
        QVERIFY(w->wave_pic().cordinate()->text().isEmpty());
        // DSO_VERSION has to be a macro for a string literal: the compiler joins it to the text
        // before it, which a variable would not allow.
        QCOMPARE(w->windowTitle(), QStringLiteral("数字存储示波器 v" DSO_VERSION));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("open_comm"))->text(), QStringLiteral("打开串口"));
        // The unlit lamp takes the palette's text colour, so the expected value is read from the
        // palette and holds under a dark theme too.
        QCOMPARE(lamp_colour(*w), QApplication::palette().color(QPalette::WindowText));
    }

    void status_panel_after_first_tick()
    {
        // Start-up writes the bare number texts; the first tick writes the placeholders.
        auto label = [this](const char* n) { return w->findChild<QLabel*>(QString::fromLatin1(n))->text(); };
        // The wait is on this label alone: it starts as "0", so "0000.00" proves that a tick has
        // run. The others are read straight after, which works because the same tick fills them
        // before the event loop gets control back.
        QTRY_COMPARE(label("mess_sing"), QStringLiteral("0000.00"));
        QCOMPARE(label("mess_samp"), QStringLiteral("0000.00"));
        QCOMPARE(label("singunit"), QStringLiteral("Hz"));
        QCOMPARE(label("sampunit"), QStringLiteral("Hz"));
        QCOMPARE(label("rece_quantity"), QStringLiteral("0"));
    }

    void status_refresh_texts_data()
    {
        // One frequency and one unit per row serve both the signal and the sample labels.
        QTest::addColumn<float>("freq");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << 1234.0f << "KHz" << "1234";
        QTest::newRow("fraction") << 12.5f << "Hz" << "12.5";
        QTest::newRow("negative") << -3.0f << "MHz" << "-3";
        QTest::newRow("zero") << 0.0f << "Hz" << "0000.00";
        // Negative zero compares equal to zero and so gets the placeholder; formatted as a number
        // it could show a minus sign.
        QTest::newRow("negative zero") << -0.0f << "Hz" << "0000.00";
        QTest::newRow("any unit text") << 5.0f << "每秒 x,y" << "5";
        // A QLabel left to detect the format itself would take this text for rich text and show a
        // bold Hz without its tags.
        QTest::newRow("markup in a unit") << 5.0f << "<b>Hz</b>" << "5";
    }
    void status_refresh_texts()
    {
        QFETCH(float, freq);
        QFETCH(QString, unit);
        QFETCH(QString, shown);
        w->state().signal_freq = freq;
        w->state().sample_freq = freq;
        w->state().signal_unit = unit.toStdString();
        w->state().sample_unit = unit.toStdString();
        // The largest value of a signed 32-bit integer, to show that the count is written out in
        // full, without an exponent or separators.
        w->state().rece_count = 2147483647;
        // Called directly instead of waiting for the timer. The event loop does not run between
        // setting the state and reading the labels, so no tick can come in between.
        w->status_refresh();
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("mess_sing"))->text(), shown);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("mess_samp"))->text(), shown);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("singunit"))->text(), unit);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("sampunit"))->text(), unit);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("rece_quantity"))->text(), QStringLiteral("2147483647"));
        // A unit is shown as the text it is, markup included.
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("singunit"))->textFormat(), Qt::PlainText);

        // The next tick shows what changed since, and only that.
        w->state().signal_freq = 7.0f;
        // Signal frequency, sample unit and count change here, while sample frequency and signal
        // unit stay. In the "whole" row mess_sing then goes from 1234 to 7 and mess_samp still
        // shows 1234.
        w->state().sample_unit = "Hz";
        w->state().rece_count = 12;
        w->status_refresh();
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("mess_sing"))->text(), QStringLiteral("7"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("mess_samp"))->text(), shown);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("singunit"))->text(), unit);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("sampunit"))->text(), QStringLiteral("Hz"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("rece_quantity"))->text(), QStringLiteral("12"));
    }

    // Geometry is relative to the parent named in the same row, so moving a frame changes its own
    // row and leaves the rows of its children alone.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        // A caption left out is an empty string. It matters just for labels, buttons and combo
        // boxes; for other widgets the test compares parent and geometry and ignores the caption.
        auto row = [](const char* n, const char* p, QRect r, const QString& c = QString()) {
            QTest::newRow(n) << QString::fromLatin1(n) << QString::fromLatin1(p) << r << c;
        };
        row("com_pic", "client", tw(360, 1680, 2655, 3375));
        row("Frame4", "client", tw(8400, 4800, 2535, 490));
        row("Frame3", "client", tw(8400, 2520, 2535, 2295));
        row("Frame1", "client", tw(8400, 0, 2535, 980));
        row("Frame2", "client", tw(8400, 960, 2535, 1550));
        row("wave_show", "client", tw(120, 0, 8240, 5290));
        row("Frame5", "com_pic", tw(120, 0, 2415, 3255));
        row("Label1", "Frame5", tw(405, 240, 1575, 375), QStringLiteral("串 口 设 置"));
        row("Label2", "Frame5", tw(120, 765, 975, 255), QStringLiteral("串 口 :"));
        row("comm_port", "Frame5", tw(1125, 720, 1095, 300), QStringLiteral("COM 1"));
        row("Label3", "Frame5", tw(120, 1125, 1095, 375), QStringLiteral("波特率:"));
        row("comm_baud", "Frame5", tw(1125, 1080, 1095, 300), QStringLiteral("9600"));
        row("Label4", "Frame5", tw(120, 1470, 975, 375), QStringLiteral("校验位:"));
        row("comm_parity", "Frame5", tw(1125, 1440, 1095, 300), QStringLiteral("无NONE"));
        // Two names one letter apart: comm_dat carries the caption text, comm_data in the next row
        // is the combo box beside it.
        row("comm_dat", "Frame5", tw(120, 1815, 975, 375), QStringLiteral("数据位:"));
        row("comm_data", "Frame5", tw(1125, 1800, 1095, 300), QStringLiteral("8"));
        row("Label6", "Frame5", tw(120, 2175, 975, 375), QStringLiteral("停止位:"));
        row("comm_stop", "Frame5", tw(1125, 2160, 1095, 300), QStringLiteral("1"));
        row("confirm", "Frame5", tw(120, 2760, 975, 375), QStringLiteral("确  定"));
        row("cancel", "Frame5", tw(1320, 2760, 975, 375), QStringLiteral("取  消"));
        row("open_comm", "Frame4", tw(120, 140, 1095, 300), QStringLiteral("打开串口"));
        row("lamp", "Frame4", tw(1320, 135, 1095, 300));
        row("receive", "Frame3", tw(120, 220, 2295, 1590));
        row("receive_label", "Frame3", tw(120, 1920, 1335, 255), QStringLiteral("共收到数据："));
        row("rece_quantity", "Frame3", tw(1320, 1920, 975, 255), QStringLiteral("0"));
        row("Picture1", "Frame1", tw(80, 155, 2370, 760));
        row("mess_label", "Picture1", tw(90, 105, 1155, 255), QStringLiteral("信号频率："));
        row("mess_sing", "Picture1", tw(980, 105, 855, 255), QStringLiteral("0"));
        // This unit and the "0" before it are what the window is built with. The first status tick
        // replaces them with "Hz" and "0000.00", so they can be seen only on a window that has not
        // ticked yet.
        row("singunit", "Picture1", tw(1850, 105, 375, 255), QStringLiteral("MHz"));
        row("samp_label", "Picture1", tw(90, 375, 1155, 255), QStringLiteral("采样频率："));
        row("mess_samp", "Picture1", tw(980, 375, 855, 255), QStringLiteral("0"));
        row("sampunit", "Picture1", tw(1850, 375, 375, 255), QStringLiteral("MHz"));
        // Names and captions run opposite ways here: zoom_out carries 放大 (enlarge) and zoom_in
        // carries 缩小 (reduce). Look a button up by its object name and do not infer its caption
        // from it.
        row("zoom_out", "Frame2", tw(120, 180, 690, 375), QStringLiteral("放 大"));
        row("zoom_in", "Frame2", tw(900, 180, 690, 375), QStringLiteral("缩 小"));
        row("reset", "Frame2", tw(1680, 180, 690, 375), QStringLiteral("复 位"));
        row("move_left", "Frame2", tw(120, 620, 690, 375), QStringLiteral("左 移"));
        row("move_right", "Frame2", tw(900, 620, 690, 375), QStringLiteral("右 移"));
        // The gap between the arrows is an ideographic space, written as an escape because it
        // can't be told from ordinary blanks in the source. The button also sits at 600, a little
        // above its two neighbours at 620.
        row("enlarge", "Frame2", tw(1680, 600, 690, 375), QStringLiteral("←\u3000→"));
        row("move_up", "Frame2", tw(120, 1050, 690, 375), QStringLiteral("上 移"));
        row("move_down", "Frame2", tw(900, 1050, 690, 375), QStringLiteral("下 移"));
        row("shorten", "Frame2", tw(1680, 1050, 690, 375), QStringLiteral("→\u3000←"));
        row("wave_pic", "wave_show", tw(120, 200, 8000, 5000));
    }
    // The window opened by init may already have ticked, so a second one is built and read without
    // running the event loop. It exists before the assignment destroys the first, so for a moment
    // there are two.
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        // Captions are checked before the first status tick rewrites the panel.
        w = std::make_unique<main_frm>();
        auto* c = w->findChild<QWidget*>(name);
        QVERIFY2(c, qPrintable(name));
        // The direct parent is compared, so a widget that ends up in another frame fails here even
        // if its coordinates are right.
        QCOMPARE(c->parentWidget()->objectName(), parent);
        QCOMPARE(c->geometry(), geometry);
        if (auto* l = qobject_cast<QLabel*>(c))
            QCOMPARE(l->text(), caption);
        else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            QCOMPARE(b->text(), caption);
            // The caption must also reach assistive tools, so a changed button text needs its
            // accessible name changed with it.
            QCOMPARE(b->accessibleName(), caption);
        } else if (auto* cb = qobject_cast<QComboBox*>(c)) {
            QCOMPARE(cb->currentText(), caption);
            // The box shows a default such as "9600" while no entry is selected, which a combo box
            // can do only if it is editable. Index -1 is how "nothing chosen" is told from a
            // choice that happens to equal the default.
            QCOMPARE(cb->currentIndex(), -1);
            QVERIFY(cb->isEditable());
        }
    }

    void client_area_is_fixed()
    {
        const QWidget* client = w->centralWidget();
        QCOMPARE(client->size(), QSize(737, 358));
        // Equal minimum and maximum sizes are what keep the user from resizing the window; the
        // missing maximise hint removes the button as well.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        for (int px : {16, 32, 48, 64})  // among the sizes tst_program checks
            QVERIFY(w->windowIcon().availableSizes().contains(QSize(px, px)));
    }

    // What the maximise button of a title bar Qt draws asks for (on Wayland), and what any
    // compositor may ask: the window comes back to its one size and stays fixed, and a Wayland
    // compositor keeps the connection (a maximised window of the wrong size ends it, and the
    // test program with it).
    void a_maximise_request_keeps_the_size()
    {
        const QSize fixed = w->size();
        for (Qt::WindowState asked : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
            // Set on the QWindow and not through the widget, because a request from the platform
            // arrives at that level too.
            w->windowHandle()->setWindowStates(asked);
            // Checked before the event loop runs again, so the window must turn the state down at
            // once and not on a later event.
            QCOMPARE(w->windowHandle()->windowStates(), Qt::WindowStates(Qt::WindowNoState));
            for (int k = 0; k < 10; ++k) {  // some round trips to the compositor, and paints
                w->update();
                QTest::qWait(20);
            }
            // Size changes are answered by the window system some time later, hence the wait. The
            // maximum is checked along with the size, since a limit left raised would make the
            // window resizable from then on.
            QTRY_COMPARE(w->size(), fixed);
            QTRY_COMPARE(w->maximumSize(), fixed);
            QCOMPARE(w->minimumSize(), fixed);
            QVERIFY(w->isVisible());
            QVERIFY(!w->isMaximized() && !w->isFullScreen());
        }
    }

    void chinese_captions_have_glyphs()
    {
        // A Song-style CJK face stands in for "宋体", so captions are never boxes.
        for (const char* n : {"mess_label", "receive_label", "Label1", "Label2"}) {
            auto* l = w->findChild<QLabel*>(QString::fromLatin1(n));
            const QFontMetrics fm(l->font());
            // ASCII is skipped, so a Latin-only font fails on the first Chinese character and not
            // on a colon or blank.
            for (QChar ch : l->text())
                if (ch.unicode() > 0x7f)
                    QVERIFY2(fm.inFont(ch), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(n), ch)));
            // QFontInfo tells which font was really picked, while font() gives the one asked for.
            // The machine running the test therefore needs a font whose family name contains
            // "Ming" or "CJK".
            QVERIFY2(QFontInfo(l->font()).family().contains(QStringLiteral("Ming"), Qt::CaseInsensitive) ||
                         QFontInfo(l->font()).family().contains(QStringLiteral("CJK")),
                     qPrintable(QFontInfo(l->font()).family()));
        }
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("mess_label"))->font().pointSizeF(), 10.5);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label1"))->font().bold(), true);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label2"))->palette().color(QPalette::WindowText),
                 QColor(128, 0, 128));
        // The mask drops the other alignment flags, so the vertical alignment can change without
        // failing this.
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("mess_sing"))->alignment() & Qt::AlignRight, Qt::AlignRight);
    }

    void menus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("keys");
        // Without the third argument the sequence is empty, so the row demands that the action has
        // no shortcut.
        auto row = [](const char* n, const QString& c, QKeySequence k = {}) {
            QTest::newRow(n) << QString::fromLatin1(n) << c << k;
        };
        // text() would return an ampersand if the caption had one. The letter in brackets is thus
        // plain text, and the key works through the separate Ctrl shortcut.
        row("open_file", QStringLiteral("打开文件(O)"), QKeySequence(Qt::CTRL | Qt::Key_O));
        row("save_file", QStringLiteral("保存文件(S)"), QKeySequence(Qt::CTRL | Qt::Key_S));
        row("print_file", QStringLiteral("打印(P)"), QKeySequence(Qt::CTRL | Qt::Key_P));
        row("close_file", QStringLiteral("关闭文件(L)"), QKeySequence(Qt::CTRL | Qt::Key_L));
        row("exit_sys", QStringLiteral("退出(E)"), QKeySequence(Qt::CTRL | Qt::Key_E));
        row("com_set", QStringLiteral("串口设置"));
        row("oscillograph", QStringLiteral("示波器模式"));
        row("comm_debug", QStringLiteral("串口调试模式"));
        row("clear", QStringLiteral("清空接收缓存"));
        row("content", QStringLiteral("内容"));
        row("about", QStringLiteral("关于软件"));
        row("clear_wave", QStringLiteral("清除图象"));
        row("add_lab", QStringLiteral("添加标签"));
        row("del_lab", QStringLiteral("删除标签"));
    }
    void menus()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, keys);
        auto* a = w->findChild<QAction*>(name);
        QVERIFY(a);
        QCOMPARE(a->text(), caption);
        QCOMPARE(a->shortcut(), keys);
        QVERIFY(a->isEnabled());
        QVERIFY(a->isVisible());
    }

    void menu_bar_holds_three_menus_with_their_blanks()
    {
        QStringList titles;
        for (QAction* a : w->menuBar()->actions())
            titles << a->text();
        // The leading blanks and the blank inside a title are part of the text, so trimming a
        // title in the window breaks this.
        QCOMPARE(titles, (QStringList{QStringLiteral(" 文件(F)"), QStringLiteral(" 设 置(S)"),
                                      QStringLiteral(" 帮 助(H)")}));
        // The pop-up menu is not in the menu bar. Its title is the same text as its second entry,
        // so the two can be told apart only by object.
        QCOMPARE(w->add_label()->title(), QStringLiteral("添加标签"));
        QStringList entries;
        for (QAction* a : w->add_label()->actions())
            entries << a->text();
        QCOMPARE(entries, (QStringList{QStringLiteral("清除图象"), QStringLiteral("添加标签"), QStringLiteral("删除标签")}));
    }

    void entries_without_a_command_change_nothing()
    {
        // Buffer and log get contents first: on an empty window an entry that cleared something
        // would go unnoticed.
        w->state().sample_buf[3] = 7;
        w->log().assign("1 2 3 ");
        const auto before_state = w->state().sample_buf;
        const auto before_log = w->log().text();
        // The request counter catches an entry that asks for a repaint without changing the data.
        const auto before_requests = w->wave_pic().redraw_requests();
        for (const char* n : {"print_file", "close_file", "oscillograph", "comm_debug", "content", "about", "add_lab",
                              "del_lab"})
            w->findChild<QAction*>(QString::fromLatin1(n))->trigger();
        QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(w.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(w->state().sample_buf, before_state);
        QCOMPARE(w->log().text(), before_log);
        QCOMPARE(w->state().zoom, 1);
        QCOMPARE(w->wave_pic().redraw_requests(), before_requests);
        QVERIFY(messages.isEmpty());
        QVERIFY(!QApplication::activePopupWidget());
    }

    void pop_up_menu_on_right_release_over_the_plot_only_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("on_plot");
        QTest::addColumn<bool>("shown");
        QTest::newRow("right on plot") << Qt::RightButton << true << true;
        QTest::newRow("left on plot") << Qt::LeftButton << true << false;
        QTest::newRow("middle on plot") << Qt::MiddleButton << true << false;
        QTest::newRow("right on frame margin") << Qt::RightButton << false << false;
    }
    void pop_up_menu_on_right_release_over_the_plot_only()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, on_plot);
        QFETCH(bool, shown);
        QWidget* target = on_plot ? static_cast<QWidget*>(&w->wave_pic())
                                  : w->findChild<QWidget*>(QStringLiteral("wave_show"));
        // The plot starts 120 twips from the left and 200 from the top of wave_show, so (3, 3)
        // falls on the frame beside it.
        const QPoint at = on_plot ? QPoint(100, 100) : QPoint(3, 3);
        QTest::mousePress(target, button, {}, at);
        QTest::mouseRelease(target, button, {}, at);
        // The release has returned and the menu is still up, so it is shown without an event loop
        // of its own. If the window ran it with exec, the test would hang at the release.
        QCOMPARE(w->add_label()->isVisible(), shown);
        w->add_label()->hide();
    }

    void clear_wave_from_the_pop_up_zeroes_the_buffer()
    {
        w->state().sample_buf[0] = 100;
        // Index 800 is the 801st element. A clear that stopped after the 800 samples the plot
        // spans would leave this 5 behind.
        w->state().sample_buf[800] = 5;
        w->findChild<QAction*>(QStringLiteral("clear_wave"))->trigger();
        for (float v : w->state().sample_buf)
            QCOMPARE(v, 0.0f);
    }

    // A cleared log is one blank and not an empty string, so its size is 1. Code that tests the
    // log for emptiness has to allow for that.
    void clear_sets_the_log_to_one_blank()
    {
        w->log().assign("1 2 3 ");
        w->findChild<QAction*>(QStringLiteral("clear"))->trigger();
        QCOMPARE(w->log().text(), std::string(" "));
    }

    void settings_panel_shows_and_applies()
    {
        auto* panel = w->findChild<QWidget*>(QStringLiteral("com_pic"));
        w->com_set();
        QVERIFY(panel->isVisible());
        // Showing the panel also moves it: it is laid out at 360, 1680 twips and appears at 960,
        // 240.
        QCOMPARE(panel->pos(), QPoint(dso::twips_to_px(960), dso::twips_to_px(240)));
        w->com_set();  // again: same place, nothing else changes
        QCOMPARE(panel->pos(), QPoint(dso::twips_to_px(960), dso::twips_to_px(240)));

        // Entries are picked by position, so these numbers depend on the order of the lists: index
        // 2 is COM 3, 11 is 115200 baud, 1 is 7 data bits, 1 is 2 stop bits and 0 is no parity.
        w->findChild<QComboBox*>(QStringLiteral("comm_port"))->setCurrentIndex(2);
        w->findChild<QComboBox*>(QStringLiteral("comm_baud"))->setCurrentIndex(11);
        w->findChild<QComboBox*>(QStringLiteral("comm_data"))->setCurrentIndex(1);
        w->findChild<QComboBox*>(QStringLiteral("comm_stop"))->setCurrentIndex(1);
        w->findChild<QComboBox*>(QStringLiteral("comm_parity"))->setCurrentIndex(0);
        w->cancel();
        QVERIFY(!panel->isVisible());
        QCOMPARE(settings_of(w->comm()), QStringLiteral("9600,N,8,1"));  // cancel touches nothing

        // Cancel hid the panel but left the boxes as they were. Confirming now, with nothing
        // chosen again, applies the earlier choices and gives "115200,N,7,2" on port 3.
        w->com_set();
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QCOMPARE(settings_of(w->comm()), QStringLiteral("115200,N,7,2"));
        QCOMPARE(w->comm().comm_port(), 3);
        QVERIFY(messages.isEmpty());
    }

    // With every box at index -1, confirm must leave the control as it was and not fail on the
    // missing selection.
    void confirm_with_nothing_chosen()
    {
        w->com_set();
        w->confirm();
        QCOMPARE(settings_of(w->comm()), QStringLiteral("9600,N,8,1"));
        QCOMPARE(w->comm().comm_port(), 1);
    }

    void confirm_refuses_text_it_cannot_use()
    {
        w->com_set();
        auto* baud = w->findChild<QComboBox*>(QStringLiteral("comm_baud"));
        // Selecting first makes the typed keys replace the "9600" in the box; otherwise they would
        // be added to it.
        baud->lineEdit()->selectAll();
        QTest::keyClicks(baud->lineEdit(), QStringLiteral("fast"));
        w->confirm();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QStringLiteral("数字存储示波器"));
        QCOMPARE(messages[0].text,
                 QStringLiteral("波特率\"fast\"无效：请从列表中选择，或输入 1 到 2147483647 之间的整数。"));
        // A refusal leaves the panel open with the typed text in place, so the user can correct
        // it, and nothing is passed to the control.
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("com_pic"))->isVisible());
        QCOMPARE(baud->currentText(), QStringLiteral("fast"));
        QCOMPARE(settings_of(w->comm()), QStringLiteral("9600,N,8,1"));

        // Put right, the next confirm applies it.
        baud->lineEdit()->selectAll();
        QTest::keyClicks(baud->lineEdit(), QStringLiteral("19200"));
        w->confirm();
        // Still the one message from the refusal: the corrected value went through without
        // another.
        QCOMPARE(messages.size(), 1);
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("com_pic"))->isVisible());
        QCOMPARE(settings_of(w->comm()), QStringLiteral("19200,N,8,1"));
    }

    void port_list_offers_more_than_four_ports_and_the_demo()
    {
        w->com_set();
        auto* ports = w->findChild<QComboBox*>(QStringLiteral("comm_port"));
        // Four COM entries and the demonstration signal are the least the list can hold. What may
        // stand between them is left open, so the demonstration entry is looked up as the last and
        // not by a fixed index.
        QVERIFY(ports->count() >= 5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(ports->itemText(i), QStringLiteral("COM %1").arg(i + 1));
        QCOMPARE(ports->itemText(ports->count() - 1), QStringLiteral("演示信号"));
        QCOMPARE(ports->currentIndex(), -1);  // still nothing chosen
        ports->setCurrentIndex(ports->count() - 1);
        w->com_set();  // shown again: the choice is kept
        QCOMPARE(ports->currentText(), QStringLiteral("演示信号"));
    }

    void a_typed_device_path_is_opened()
    {
        instrument_line pty;
        w->com_set();
        auto* ports = w->findChild<QComboBox*>(QStringLiteral("comm_port"));
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports->lineEdit(), pty.name);
        // Typing into the box selects no entry, so confirm has to go by the text here and not by
        // the index.
        QCOMPARE(ports->currentIndex(), -1);
        w->confirm();
        QCOMPARE(w->comm().device(), pty.name);
        w->open_comm_click();
        QVERIFY(w->comm().is_open());
        // The port is closed again because confirm refuses changes while it is open, and the
        // second half of the test confirms once more.
        w->open_comm_click();

        // A typed entry is that entry.
        w->com_set();
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports->lineEdit(), QStringLiteral("com 3"));
        QCOMPARE(ports->currentIndex(), -1);
        w->confirm();
        // "com 3" is matched without regard to case. Port numbers start at 1 and the device names
        // at 0, so port 3 is /dev/ttyS2.
        QCOMPARE(w->comm().comm_port(), 3);
        QCOMPARE(w->comm().device(), QStringLiteral("/dev/ttyS2"));
    }

    void switch_twice_opens_and_closes()
    {
        instrument_line pty;
        w->comm().set_device(pty.name);
        auto* sw = w->findChild<QPushButton*>(QStringLiteral("open_comm"));
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(w->comm().is_open());
        // The switch state is -1 for on and 0 for off, so a comparison with 1 would not recognise
        // an open port.
        QCOMPARE(w->state().port_switch, -1);
        QCOMPARE(sw->text(), QStringLiteral("关闭串口"));
        QCOMPARE(lamp_colour(*w), QColor(255, 255, 0));

        // Settings cannot change while the port is open.
        w->com_set();
        w->findChild<QComboBox*>(QStringLiteral("comm_baud"))->setCurrentIndex(0);
        w->confirm();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QStringLiteral("数字存储示波器"));
        QCOMPARE(messages[0].text, QStringLiteral("通信中不可更改设置！"));
        // Unlike text that cannot be used, a confirm during communication closes the panel, and
        // the settings stay as they were.
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("com_pic"))->isVisible());
        QCOMPARE(settings_of(w->comm()), QStringLiteral("9600,N,8,1"));

        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(!w->comm().is_open());
        QCOMPARE(w->state().port_switch, 0);
        QCOMPARE(sw->text(), QStringLiteral("打开串口"));
        QCOMPARE(lamp_colour(*w), QApplication::palette().color(QPalette::WindowText));
    }

    // The switch, its caption and the lamp must follow whether the port really opened, not the
    // fact that the button was pressed.
    void a_port_that_does_not_open_leaves_the_switch_off()
    {
        w->comm().set_device(QStringLiteral("/dev/ttyDSO-no-such-port"));
        auto* sw = w->findChild<QPushButton*>(QStringLiteral("open_comm"));
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(!w->comm().is_open());
        QCOMPARE(w->state().port_switch, 0);
        QCOMPARE(sw->text(), QStringLiteral("打开串口"));
        QCOMPARE(lamp_colour(*w), QApplication::palette().color(QPalette::WindowText));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].text.contains(QStringLiteral("/dev/ttyDSO-no-such-port")), qPrintable(messages[0].text));
        // The next press tries again rather than "closing".
        QTest::mouseClick(sw, Qt::LeftButton);
        // A second message proves a second attempt. Had the first press left the switch on, this
        // one would have closed the port without a word.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(w->state().port_switch, 0);
    }

    void exit_closes_the_port_and_asks_to_end()
    {
        // The line is local and ends with this function, while the window lives until cleanup. The
        // port is closed before that, so the window does not see the line go away under an open
        // port.
        instrument_line pty;
        w->comm().set_device(pty.name);
        w->open_comm_click();
        QVERIFY(w->comm().is_open());
        // Leaving is a signal and not a direct quit, which lets the test carry on and count the
        // requests.
        QSignalSpy spy(w.get(), &main_frm::exit_requested);
        QVERIFY(dso::test::make_active(w.get()));  // a shortcut goes to the active window
        QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!w->comm().is_open());
        w->exit_sys();  // with the port closed: no error
        QCOMPARE(spy.count(), 2);
        QVERIFY(messages.isEmpty());
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it; without that its meta-object is undefined at link time.
QTEST_MAIN(tst_main_frm)
#include "tst_main_frm.moc"
