// SPDX-License-Identifier: MIT
// The port switch over a real line: each press flips port_switch first, then opens or closes
// the port, and the caption, the lamp and the port always tell the same story, also after an
// opening that failed.
#include "instrument_line.h"
#include "lamp.h"
#include "port_switch.h"
#include "scope_state.h"
#include "serial_control.h"

#include <QPushButton>
#include <QtTest>

using namespace dso;

// Presses a switch_state and then compares the things it has to keep in step: the port_switch
// value, the button's caption and accessible name, the lamp's fill and whether the port is open. A
// fresh rig in each test holds these parts, and its hooks record their calls so that their order
// can be compared too.
class tst_port_switch : public QObject {
    Q_OBJECT

    struct rig {
        std::int16_t port_switch = 0;
        serial_control comm;
        QPushButton button{QStringLiteral("打开串口")};
        lamp_shape lamp;
        // Must stay below the four members it is built from, because members are initialised in
        // the order they are declared. The tests read results from those same members after a
        // press, so the switch has to work on them and not on copies.
        switch_state sw{port_switch, comm, button, lamp};
        QStringList calls;  // the hooks, in the order they ran

        rig()
        {
            // The first hook runs before an opening and returns nullopt to let it go on, or a
            // reason to stop it. The second writes a different word if the port is still open when
            // it runs, so a plain "release" in the list also proves that the port was closed
            // first.
            sw.set_line_hooks(
                [this]() -> std::optional<QString> {
                    calls << QStringLiteral("prepare");
                    return std::nullopt;
                },
                [this] { calls << (comm.is_open() ? QStringLiteral("release while open") : QStringLiteral("release")); });
            sw.start_off();
        }
    };

    // The full off state, shared by several tests. A failed QCOMPARE returns from this helper
    // only; the test is marked as failed, but its caller goes on with the next line.
    static void is_off(rig& r)
    {
        QCOMPARE(r.port_switch, vb_false);
        QCOMPARE(r.button.text(), QStringLiteral("打开串口"));
        QCOMPARE(r.button.accessibleName(), QStringLiteral("打开串口"));
        QCOMPARE(r.lamp.fill(), lamp_off_colour());
        QVERIFY(!r.comm.is_open());
    }

private slots:
    void presses_data()
    {
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("port_switch");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("lamp");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("calls");

        const QColor off = lamp_off_colour();
        const QColor on(255, 255, 0);
        const QString p = QStringLiteral("prepare");
        const QString r = QStringLiteral("release");
        QTest::newRow("start-up") << 0 << 0 << "打开串口" << off << false << QStringList{};
        // port_switch holds -1 when on, not 1. An odd number of presses ends on with "prepare" as
        // the last call, an even number ends off; three presses give prepare, release, prepare.
        QTest::newRow("one press") << 1 << -1 << "关闭串口" << on << true << QStringList{p};
        QTest::newRow("two presses") << 2 << 0 << "打开串口" << off << false << QStringList{p, r};
        QTest::newRow("three presses") << 3 << -1 << "关闭串口" << on << true << QStringList{p, r, p};
    }
    void presses()
    {
        QFETCH(int, presses);
        QFETCH(int, port_switch);
        QFETCH(QString, caption);
        QFETCH(QColor, lamp);
        QFETCH(bool, open);
        QFETCH(QStringList, calls);

        // Declared before the rig so that it is destroyed after it: the control goes away while
        // its line still exists.
        instrument_line line;
        rig r;
        r.comm.set_device(line.name);
        for (int i = 0; i < presses; ++i)
            QCOMPARE(r.sw.press(), std::nullopt);
        QCOMPARE(r.port_switch, std::int16_t(port_switch));
        QCOMPARE(r.button.text(), caption);
        QCOMPARE(r.button.accessibleName(), caption);
        QCOMPARE(r.lamp.fill(), lamp);
        QCOMPARE(r.comm.is_open(), open);
        QCOMPARE(r.calls, calls);
    }

    void a_port_that_does_not_open_leaves_the_switch_off()
    {
        rig r;
        r.comm.set_device(QStringLiteral("/dev/ttyDSO-no-such-port"));
        const std::optional<QString> why = r.sw.press();
        QVERIFY(why);
        QCOMPARE(*why, QStringLiteral("无法打开串口 /dev/ttyDSO-no-such-port：设备不存在。请检查串口号是否正确、设备是否已连接。"));
        is_off(r);
        // The failed opening still runs the release hook, so whatever was prepared is given back.
        // The entry is "release", so the port was not open at that point.
        QCOMPARE(r.calls, (QStringList{QStringLiteral("prepare"), QStringLiteral("release")}));

        // The next press tries again rather than "closing".
        QVERIFY(r.sw.press());
        is_off(r);
    }

    void a_line_that_cannot_be_prepared_is_not_opened()
    {
        instrument_line line;
        rig r;
        r.comm.set_device(line.name);
        // Replaces the rig's recording hooks. The device is a working line that would open, so
        // ending in the off state shows that the refusal stopped the press, and its text comes
        // back from press() unchanged.
        r.sw.set_line_hooks([] { return std::optional<QString>(QStringLiteral("演示信号无法启动")); }, [] {});
        QCOMPARE(r.sw.press(), std::optional<QString>(QStringLiteral("演示信号无法启动")));
        is_off(r);
    }

    void the_line_prepared_is_the_one_opened()
    {
        instrument_line line;
        rig r;
        r.comm.set_device(QStringLiteral("/dev/ttyDSO-no-such-port"));
        r.sw.set_line_hooks(
            [&]() -> std::optional<QString> {
                // The device is changed from one that does not exist to a real line inside the
                // hook. The press succeeds only if the control looks at its device after the hook
                // has run.
                r.comm.set_device(line.name);
                return std::nullopt;
            },
            [] {});
        QCOMPARE(r.sw.press(), std::nullopt);
        QVERIFY(r.comm.is_open());
        QCOMPARE(r.comm.device(), line.name);
    }

    void switch_off_closes_whatever_the_switch_shows_data()
    {
        QTest::addColumn<int>("presses");
        QTest::newRow("from on") << 1;
        QTest::newRow("from off") << 0;
        QTest::newRow("after two presses") << 2;
    }
    void switch_off_closes_whatever_the_switch_shows()
    {
        QFETCH(int, presses);
        instrument_line line;
        rig r;
        r.comm.set_device(line.name);
        for (int i = 0; i < presses; ++i)
            r.sw.press();
        // Drops what the presses recorded, so the list below holds only what switch_off itself
        // runs: one release, even when the switch was already off.
        r.calls.clear();
        r.sw.switch_off();
        is_off(r);
        QCOMPARE(r.calls, QStringList{QStringLiteral("release")});  // after the port closed
    }

    void a_port_already_open_leaves_caption_and_lamp_alone()
    {
        // Someone opened the control behind the switch's back: the press only flips
        // port_switch, and the next one takes the way off.
        instrument_line line;
        rig r;
        r.comm.set_device(line.name);
        QCOMPARE(r.comm.open(), std::nullopt);
        QCOMPARE(r.sw.press(), std::nullopt);
        QCOMPARE(r.port_switch, vb_true);
        QCOMPARE(r.button.text(), QStringLiteral("打开串口"));
        QCOMPARE(r.lamp.fill(), lamp_off_colour());
        // Neither hook ran, since the port was already open and there was nothing to prepare. With
        // port_switch now at vb_true, the second press flips it back and closes the port.
        QVERIFY(r.calls.isEmpty());
        QCOMPARE(r.sw.press(), std::nullopt);
        is_off(r);
    }
};

// The rig holds a QPushButton, and a widget needs the application object that this macro creates.
QTEST_MAIN(tst_port_switch)
#include "tst_port_switch.moc"
