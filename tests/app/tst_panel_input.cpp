// SPDX-License-Identifier: MIT
// The settings panel and the menu shortcuts as a user meets them in a real X window: keys typed
// and buttons clicked through the X server, 确定 reached by mouse, by keyboard and through the
// accessibility press action. What a box shows when 确定 is pressed is what the line uses.
#include "main_frm.h"
#include "window_fixture.h"
#include "file_dialog.h"
#include "instrument_line.h"
#include "serial_control.h"
#include "widget_support.h"
#include "x_input.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

#include <termios.h>

using dso::main_frm;

// A helper's failed check ends the test function that called it.
#define STEP(call)                                                                                 \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace {

// The control's line settings as the settings panel writes them.
QString settings_of(const dso::serial_control& c)
{
    return QString::fromStdString(dso::settings_text(c.settings()));
}

enum class route { mouse, keyboard, accessibility };

struct message {
    QString title, text;
};

} // namespace

Q_DECLARE_METATYPE(route)

class tst_panel_input : public QObject, dso::test::window_fixture {
    Q_OBJECT

    std::unique_ptr<x_input> x;
    QList<message> messages;
    QList<bool> dialogs;  // one entry per file dialog asked for: true for a save

    QWidget* panel() const { return w->findChild<QWidget*>(QStringLiteral("com_pic")); }
    QComboBox* box(const QString& name) const { return w->findChild<QComboBox*>(name); }
    QPushButton* button(const char* name) const { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // Clicks into the box's text field and types over whatever it shows. Returns once the
    // window has the typed keys (what it then shows is for the caller to check).
    void type_into(QComboBox* c, const QString& text)
    {
        x->click(c->lineEdit());
        QTRY_COMPARE(QApplication::focusWidget(), c);  // its text field types for it
        x->key(Qt::Key_End);
        x->key(Qt::Key_Home, Qt::ShiftModifier);
        QTRY_COMPARE(c->lineEdit()->selectedText(), c->lineEdit()->text());
        x->type(text);
        QTRY_VERIFY2(c->lineEdit()->text().startsWith(text), qPrintable(c->lineEdit()->text()));
    }

    // Picks an entry from the box's pop-up list with the mouse.
    void choose(QComboBox* c, const QString& entry)
    {
        const int i = c->findText(entry);
        QVERIFY2(i >= 0, qPrintable(entry));
        x->click(c, QPoint(c->width() - 4, c->height() / 2));  // the arrow
        QTRY_VERIFY(c->view()->isVisible());
        QAbstractItemView* v = c->view();
        x->click(v->viewport(), v->visualRect(c->model()->index(i, 0)).center());
        QTRY_COMPARE(c->currentIndex(), i);
        QTRY_VERIFY(!c->view()->isVisible());
    }

    // Presses 确定 and waits until the window has acted on it: the panel hidden or a message.
    void press_confirm(route how)
    {
        QPushButton* ok = button("confirm");
        switch (how) {
        case route::mouse:
            x->click(ok);
            break;
        case route::keyboard:
            for (int i = 0; i < 8 && QApplication::focusWidget() != ok; ++i) {
                QWidget* before = QApplication::focusWidget();
                x->key(Qt::Key_Tab);
                QTRY_VERIFY(QApplication::focusWidget() != before);
            }
            QCOMPARE(QApplication::focusWidget(), ok);
            x->key(Qt::Key_Space);
            break;
        case route::accessibility: {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ok);
            QVERIFY(a && a->actionInterface());
            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        }
        QTRY_VERIFY(!panel()->isVisible() || !messages.isEmpty());
    }

    static void add_route_rows(const char* name, const std::function<void(QTestData&)>& columns)
    {
        for (auto [how, label] : {std::pair{route::mouse, "mouse"}, std::pair{route::keyboard, "keyboard"},
                                  std::pair{route::accessibility, "accessibility"}}) {
            QTestData& row = QTest::addRow("%s, %s", name, label) << how;
            columns(row);
        }
    }

private slots:
    void initTestCase()
    {
        x = std::make_unique<x_input>();
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !x->ok())
            QSKIP("needs an X server with the XTEST extension");
    }

    void init()
    {
        messages.clear();
        dialogs.clear();
        QVERIFY(open_window(
            {
                .message = [this](const dso::message_request& m) { messages.push_back({m.title, m.text}); },
                .file =
                    [this](const dso::file_request& r) {
                        dialogs.push_back(r.save);
                        return QString();  // cancelled
                    },
            },
            true));
        w->com_set();
    }
    void cleanup() { close_window(); }

    // A device path typed over an entry chosen before is the line that opens.
    void a_typed_path_wins_over_an_earlier_choice_data()
    {
        QTest::addColumn<route>("how");
        QTest::addColumn<QString>("chosen");
        for (const char* entry : {"COM 2", "演示信号"})
            add_route_rows(entry, [entry](QTestData& row) { row << QString::fromUtf8(entry); });
    }
    void a_typed_path_wins_over_an_earlier_choice()
    {
        QFETCH(route, how);
        QFETCH(QString, chosen);
        instrument_line pty;
        QComboBox* port = box(QStringLiteral("comm_port"));
        STEP(choose(port, chosen));
        STEP(type_into(port, pty.name));
        QCOMPARE(port->currentText(), pty.name);
        STEP(press_confirm(how));
        QVERIFY(messages.isEmpty());
        QVERIFY(!panel()->isVisible());

        x->click(button("open_comm"));
        QTRY_VERIFY(w->comm().is_open() || !messages.isEmpty());
        QVERIFY(messages.isEmpty());
        QCOMPARE(w->comm().device(), pty.name);
        QVERIFY(pty.write_all(QByteArray("\x24\x43\x02\x01\x00\x00\x05\x00\x00\x10\x20\x30\x40", 13)));
        QTRY_COMPARE(w->state().rece_count, 4);  // the instrument's frame came through that line
    }

    // Typed text that names an entry or a rate is used, however 确定 is reached, and the box
    // never completes what is typed.
    void typed_text_is_used_data()
    {
        QTest::addColumn<route>("how");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("port");
        auto rows = [](const char* row, const char* name, const char* typed, const char* settings, int port) {
            add_route_rows(row, [=](QTestData& r) {
                r << QString::fromLatin1(name) << QString::fromLatin1(typed) << QString::fromLatin1(settings) << port;
            });
        };
        rows("baud 115200", "comm_baud", "115200", "115200,N,8,1", 1);
        rows("baud 4 is not completed", "comm_baud", "4", "4,N,8,1", 1);
        rows("rate off the list", "comm_baud", "250000", "250000,N,8,1", 1);
        rows("data bits 7", "comm_data", "7", "9600,N,7,1", 1);
        rows("stop bits 2", "comm_stop", "2", "9600,N,8,2", 1);
        rows("port in lower case", "comm_port", "com 3", "9600,N,8,1", 3);
    }
    void typed_text_is_used()
    {
        QFETCH(route, how);
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, settings);
        QFETCH(int, port);
        QComboBox* c = box(name);
        STEP(type_into(c, typed));
        QCOMPARE(c->currentText(), typed);  // no completion: "4" stays "4"
        STEP(press_confirm(how));
        QVERIFY2(messages.isEmpty(), messages.isEmpty() ? "" : qPrintable(messages[0].text));
        QVERIFY(!panel()->isVisible());
        QCOMPARE(settings_of(w->comm()), settings);
        QCOMPARE(int(w->comm().comm_port()), port);
        QCOMPARE(c->currentText(), typed);
    }

    // The rate the box shows is the rate the line really runs at.
    void the_line_runs_at_the_typed_rate()
    {
        instrument_line pty;
        STEP(type_into(box(QStringLiteral("comm_port")), pty.name));
        STEP(type_into(box(QStringLiteral("comm_baud")), QStringLiteral("115200")));
        STEP(press_confirm(route::accessibility));
        x->click(button("open_comm"));
        QTRY_VERIFY(w->comm().is_open() || !messages.isEmpty());
        QVERIFY(messages.isEmpty());
        termios t{};
        QCOMPARE(::tcgetattr(pty.pty.slave(), &t), 0);
        QCOMPARE(cfgetospeed(&t), speed_t(B115200));
        QCOMPARE(cfgetispeed(&t), speed_t(B115200));
    }

    // Text the panel cannot use is refused with one message naming the box and the text; the
    // panel stays open, showing it, and nothing is applied.
    void nonsense_is_refused_data()
    {
        QTest::addColumn<route>("how");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        auto rows = [](const char* row, const char* name, const char* typed, const char* text) {
            add_route_rows(row, [=](QTestData& r) {
                r << QString::fromLatin1(name) << QString::fromLatin1(typed) << QString::fromUtf8(text);
            });
        };
        rows("baud fast", "comm_baud", "fast", "波特率\"fast\"无效：请从列表中选择，或输入 1 到 2147483647 之间的整数。");
        rows("baud negative", "comm_baud", "-9600", "波特率\"-9600\"无效：请从列表中选择，或输入 1 到 2147483647 之间的整数。");
        rows("baud past 32 bits", "comm_baud", "2147483648",
             "波特率\"2147483648\"无效：请从列表中选择，或输入 1 到 2147483647 之间的整数。");
        rows("port off the list", "comm_port", "COM 9", "串口\"COM 9\"无效：请从列表中选择，或输入以 /dev/ 开头的设备路径。");
        rows("data bits 9", "comm_data", "9", "数据位\"9\"无效：请从列表中选择。");
        rows("stop bits 1.5", "comm_stop", "1.5", "停止位\"1.5\"无效：请从列表中选择。");
        rows("parity letter", "comm_parity", "O", "校验位\"O\"无效：请从列表中选择。");
    }
    void nonsense_is_refused()
    {
        QFETCH(route, how);
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        STEP(type_into(box(name), typed));
        STEP(press_confirm(how));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QStringLiteral("数字存储示波器"));
        QCOMPARE(messages[0].text, text);
        QVERIFY(panel()->isVisible());
        QCOMPARE(box(name)->currentText(), typed);
        QCOMPARE(settings_of(w->comm()), QStringLiteral("9600,N,8,1"));
        QCOMPARE(int(w->comm().comm_port()), 1);
        QCOMPARE(w->comm().device(), QStringLiteral("/dev/ttyS0"));
    }

    // Every menu shortcut works whatever has the focus, text fields included, whose key
    // bindings on X11 claim Ctrl+E (end of line) and others for themselves.
    void shortcuts_work_from_every_focus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        for (const char* focus : {"comm_port", "comm_baud", "comm_parity", "comm_data", "comm_stop", "confirm",
                                  "receive", "open_comm", "zoom_out"})
            for (auto [action, key] : {std::pair{"open_file", Qt::Key_O}, std::pair{"save_file", Qt::Key_S},
                                       std::pair{"print_file", Qt::Key_P}, std::pair{"close_file", Qt::Key_L},
                                       std::pair{"exit_sys", Qt::Key_E}})
                QTest::addRow("%s, %s", focus, action)
                    << QString::fromLatin1(focus) << QString::fromLatin1(action) << int(key);
    }
    void shortcuts_work_from_every_focus()
    {
        QFETCH(QString, focus);
        QFETCH(QString, action);
        QFETCH(int, key);
        QWidget* target = w->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        auto* combo = qobject_cast<QComboBox*>(target);
        QLineEdit* edit = combo ? combo->lineEdit() : nullptr;
        if (edit)
            edit->setCursorPosition(0);

        QSignalSpy triggered(w->findChild<QAction*>(action), &QAction::triggered);
        QSignalSpy exits(w.get(), &main_frm::exit_requested);
        x->key(static_cast<Qt::Key>(key), Qt::ControlModifier);
        QTRY_COMPARE(triggered.count(), 1);
        QCOMPARE(exits.count(), action == QLatin1String("exit_sys") ? 1 : 0);
        const QList<bool> asked = action == QLatin1String("open_file")   ? QList<bool>{false}
                                  : action == QLatin1String("save_file") ? QList<bool>{true}
                                                                         : QList<bool>{};
        QCOMPARE(dialogs, asked);
        if (edit)
            QCOMPARE(edit->cursorPosition(), 0);  // the key did not also move the cursor
        QVERIFY(messages.isEmpty());
    }

    // A screen reader knows each box by its label and reads what it shows; the stretch buttons
    // are described, their captions unchanged.
    void boxes_are_labelled_by_their_labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("caption");
        QTest::newRow("port") << "comm_port" << "Label2" << "串 口 :";
        QTest::newRow("baud") << "comm_baud" << "Label3" << "波特率:";
        QTest::newRow("parity") << "comm_parity" << "Label4" << "校验位:";
        QTest::newRow("data") << "comm_data" << "comm_dat" << "数据位:";
        QTest::newRow("stop") << "comm_stop" << "Label6" << "停止位:";
    }
    void boxes_are_labelled_by_their_labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, caption);
        QComboBox* c = box(name);
        auto* l = w->findChild<QLabel*>(label);
        QCOMPARE(l->text(), caption);
        QAccessibleInterface* ca = QAccessible::queryAccessibleInterface(c);
        QAccessibleInterface* la = QAccessible::queryAccessibleInterface(l);
        QVERIFY(ca && la);

        const auto labels = ca->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0].first->object(), static_cast<QObject*>(l));
        QCOMPARE(labels[0].first->text(QAccessible::Name), caption);
        const auto labelled = la->relations(QAccessible::Labelled);
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled[0].first->object(), static_cast<QObject*>(c));

        STEP(type_into(c, QStringLiteral("38")));
        QCOMPARE(ca->text(QAccessible::Value), QStringLiteral("38"));
    }

    void stretch_buttons_are_described_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("description");
        QTest::newRow("enlarge") << "enlarge" << "←\u3000→" << "横向拉伸波形";
        QTest::newRow("shorten") << "shorten" << "→\u3000←" << "横向压缩波形";
    }
    void stretch_buttons_are_described()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, description);
        QAbstractButton* b = w->findChild<QAbstractButton*>(name);
        QCOMPARE(b->text(), caption);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        QCOMPARE(a->text(QAccessible::Name), caption);
        QCOMPARE(a->text(QAccessible::Description), description);
    }

    // Whole device names can be read: the port list opens wider than the box, which keeps its
    // place and size, and the box's tooltip shows all it holds.
    void whole_device_names_are_readable()
    {
        QComboBox* port = box(QStringLiteral("comm_port"));
        const QRect place = port->geometry();
        x->click(port, QPoint(port->width() - 4, port->height() / 2));
        QTRY_VERIFY(port->view()->isVisible());
        QAbstractItemView* list = port->view();
        QVERIFY2(list->viewport()->width() >= list->sizeHintForColumn(0),
                 qPrintable(QStringLiteral("%1 < %2").arg(list->viewport()->width()).arg(list->sizeHintForColumn(0))));
        QVERIFY(list->window()->width() >= port->width());
        x->key(Qt::Key_Escape);
        QTRY_VERIFY(!port->view()->isVisible());
        QCOMPARE(port->geometry(), place);

        const QString longest = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        STEP(type_into(port, longest));
        QCOMPARE(port->toolTip(), longest);
        QCOMPARE(port->geometry(), place);
    }
};

QTEST_MAIN(tst_panel_input)
#include "tst_panel_input.moc"
