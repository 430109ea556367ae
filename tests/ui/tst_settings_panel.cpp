// SPDX-License-Identifier: MIT
// The settings panel on its own: its port list, the pop-up that shows whole device names, the
// tooltip, what it reads from its boxes and the words of a refusal.
#include "settings_panel.h"
#include "widget_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include "window_focus.h"

using dso::panel_box;

namespace {

// After list_ports(long_devices) the box holds COM 1 to COM 4 at 0 to 3, these two at 4 and 5, and
// the demo signal at 6. The index numbers in the tests rest on this order.
const QStringList long_devices{
    QStringLiteral("/dev/ttyUSB0"),
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
};

} // namespace

// Lets a panel_box be stored in a test table column and fetched again with QFETCH.
Q_DECLARE_METATYPE(panel_box)

class tst_settings_panel : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by window as its child, so cleanup() destroys both. The pointer is valid only between
    // init() and cleanup().
    dso::settings_panel* panel = nullptr;

    QComboBox* port() const { return panel->box(panel_box::port); }

private slots:
    void initTestCase() { dso::install_font_substitutions(); }

    void init()
    {
        // Qt Test calls init() before each table row too, so every row starts with a fresh panel
        // and no choice or typed text carries over.
        window = std::make_unique<QWidget>();
        window->resize(737, 358);
        panel = new dso::settings_panel(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void port_list_keeps_what_the_box_shows_data()
    {
        QTest::addColumn<int>("chosen");  // -1: typed, not chosen
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("index_after");
        QTest::newRow("nothing chosen") << -1 << "COM 1" << -1;
        QTest::newRow("COM 3 chosen") << 2 << "COM 3" << 2;
        QTest::newRow("a device chosen") << 4 << "/dev/ttyUSB0" << 4;
        // An editable combo box keeps its index when its text is edited: COM 2 stays the current
        // entry at index 1 while the box shows /dev/pts/9. Relisting must keep both.
        QTest::newRow("typed over a choice") << 1 << "/dev/pts/9" << 1;
        QTest::newRow("typed text") << -1 << "whatever" << -1;
    }
    void port_list_keeps_what_the_box_shows()
    {
        QFETCH(int, chosen);
        QFETCH(QString, shown);
        QFETCH(int, index_after);
        panel->list_ports(long_devices);
        if (chosen >= 0)
            port()->setCurrentIndex(chosen);
        port()->setEditText(shown);
        // The same list again: refilling the entries must not disturb the text or the index set
        // just before.
        panel->list_ports(long_devices);
        QCOMPARE(port()->currentText(), shown);
        QCOMPARE(port()->currentIndex(), index_after);
        QStringList entries;
        for (int i = 0; i < port()->count(); ++i)
            entries << port()->itemText(i);
        QCOMPARE(entries, (QStringList{"COM 1", "COM 2", "COM 3", "COM 4"} + long_devices + QStringList{"演示信号"}));
        QCOMPARE(port()->itemData(5, Qt::ToolTipRole).toString(), long_devices[1]);
    }

    void a_device_gone_from_the_list_is_still_shown()
    {
        panel->list_ports(long_devices);
        port()->setCurrentIndex(4);
        // With no devices the box holds COM 1 to COM 4 and the demo signal, five entries. Index 4
        // is now the demo signal, so keeping the old index would silently choose it; the index
        // must become -1 and the text stay.
        panel->list_ports({});
        QCOMPARE(port()->currentText(), long_devices[0]);  // it will fail to open and say so
        QCOMPARE(port()->currentIndex(), -1);
        QCOMPARE(port()->count(), 5);
    }

    // Whatever the style, the list opens wide enough for its longest entry, and the box keeps
    // its place and size.
    void pop_up_shows_whole_names_data()
    {
        QTest::addColumn<QString>("style");
        for (const QString& s : QStyleFactory::keys())
            QTest::newRow(qPrintable(s)) << s;
    }
    void pop_up_shows_whole_names()
    {
        QFETCH(QString, style);
        std::unique_ptr<QStyle> st(QStyleFactory::create(style));
        // setStyle does not take ownership, so st has to outlive its use here. The box is given
        // back its default style at the end, before st is destroyed.
        port()->setStyle(st.get());
        panel->list_ports(long_devices);
        const QRect place = port()->geometry();
        port()->showPopup();
        QAbstractItemView* list = port()->view();
        QTRY_VERIFY(list->isVisible());
        // The viewport is the part of the list left for entries once frame and scroll bar are
        // taken off, so this holds only when the longest name fits without being cut.
        QVERIFY2(list->viewport()->width() >= list->sizeHintForColumn(0),
                 qPrintable(QStringLiteral("%1 < %2").arg(list->viewport()->width()).arg(list->sizeHintForColumn(0))));
        QVERIFY(list->window()->width() > port()->width());
        port()->hidePopup();
        QCOMPARE(port()->geometry(), place);
        port()->setStyle(nullptr);
    }

    void tooltip_holds_the_whole_text()
    {
        QCOMPARE(port()->toolTip(), QStringLiteral("COM 1"));
        // With everything selected, the first typed key replaces "COM 1" instead of adding to it.
        port()->lineEdit()->selectAll();
        QTest::keyClicks(port()->lineEdit(), long_devices[1]);
        QCOMPARE(port()->toolTip(), long_devices[1]);
        panel->list_ports(long_devices);
        port()->setCurrentIndex(port()->count() - 1);
        QCOMPARE(port()->toolTip(), QStringLiteral("演示信号"));
    }

    void reads_what_the_boxes_show()
    {
        // Index 1 is COM 2, yet the result must be the typed device: the text shown wins over the
        // index. The stop box is left alone, and its starting value gives the final 1 in
        // "250000,E,7,1".
        panel->box(panel_box::port)->setCurrentIndex(1);  // chosen, then typed over
        panel->box(panel_box::port)->setEditText(QStringLiteral("/dev/pts/4"));
        panel->box(panel_box::baud)->setEditText(QStringLiteral("250000"));
        panel->box(panel_box::parity)->setCurrentIndex(2);
        panel->box(panel_box::data)->setEditText(QStringLiteral("7"));
        const auto r = panel->read();
        // c points into r and is null when read() returns a refusal, so it is checked before use.
        const auto* c = std::get_if<dso::port_choice>(&r);
        QVERIFY(c);
        QVERIFY(c->kind == dso::port_choice::source::device);
        QCOMPARE(c->device, std::string("/dev/pts/4"));
        QCOMPARE(dso::settings_text(c->settings), std::string("250000,E,7,1"));
    }

    void refusal_keeps_the_focus_on_the_box()
    {
        QVERIFY(dso::test::make_active(window.get()));
        QLineEdit* baud = panel->box(panel_box::baud)->lineEdit();
        baud->setText(QStringLiteral("fast"));
        // Focus starts on another widget, so it can reach the baud box only through focus_box().
        panel->confirm()->setFocus();
        panel->focus_box(panel_box::baud);
        // The line edit inside a combo box passes its focus on to the box, so the box is the
        // widget reported. The selected text shows that the next key would replace the wrong
        // entry.
        QTRY_COMPARE(QApplication::focusWidget(), panel->box(panel_box::baud));
        QCOMPARE(baud->selectedText(), QStringLiteral("fast"));
    }

    void refusal_messages_data()
    {
        QTest::addColumn<panel_box>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("port") << panel_box::port << "COM 9"
                              << "串口\"COM 9\"无效：请从列表中选择，或输入以 /dev/ 开头的设备路径。";
        QTest::newRow("baud") << panel_box::baud << "fast"
                              << "波特率\"fast\"无效：请从列表中选择，或输入 1 到 2147483647 之间的整数。";
        QTest::newRow("parity") << panel_box::parity << "O" << "校验位\"O\"无效：请从列表中选择。";
        QTest::newRow("data") << panel_box::data << "9" << "数据位\"9\"无效：请从列表中选择。";
        QTest::newRow("stop") << panel_box::stop << "1.5" << "停止位\"1.5\"无效：请从列表中选择。";
        // Empty text and outer blanks are quoted as they stand, so the user sees exactly what was
        // refused.
        QTest::newRow("empty") << panel_box::stop << "" << "停止位\"\"无效：请从列表中选择。";
        QTest::newRow("blanks kept") << panel_box::data << " 9 " << "数据位\" 9 \"无效：请从列表中选择。";
        // 200 characters come back as the first 64 and an ellipsis, which keeps the message short
        // whatever was pasted in.
        QTest::newRow("a page of text is cut") << panel_box::data << QString(200, u'x')
                                               << "数据位\"" + QString(64, u'x') + "…\"无效：请从列表中选择。";
    }
    void refusal_messages()
    {
        QFETCH(panel_box, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(dso::refusal_message({box, text.toStdString()}), message);
    }
};

QTEST_MAIN(tst_settings_panel)
#include "tst_settings_panel.moc"
