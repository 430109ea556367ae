// SPDX-License-Identifier: MIT
// The settings panel's choices turned into a port number and a settings text.
#include "port_panel.h"

#include <QtTest>

// Checks two functions that turn combo-box indexes into serial-port values: settings_text builds
// the "baud,parity,data,stop" text and port_number a port number. The table-driven slots take
// their rows from the _data slot of the same name, while the baud sweep walks the list that
// baud_entries returns. An index of -1 stands for a box with nothing chosen and yields that box's
// default.
class tst_port_panel : public QObject {
    Q_OBJECT
private slots:
    void settings_text_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("stop");
        QTest::addColumn<QString>("text");
        // Indexes count from 0 in each box, so 11, 0, 1, 1 gives 115200,N,7,2, while -1 in all
        // four gives 9600,N,8,1.
        QTest::newRow("nothing chosen") << -1 << -1 << -1 << -1 << "9600,N,8,1";
        QTest::newRow("115200 7 2 none") << 11 << 0 << 1 << 1 << "115200,N,7,2";
        QTest::newRow("43000 as it stands") << 8 << -1 << -1 << -1 << "43000,N,8,1";
        QTest::newRow("odd parity is odd") << -1 << 1 << -1 << -1 << "9600,O,8,1";
        QTest::newRow("even parity") << 0 << 2 << 2 << 0 << "300,E,6,1";
        QTest::newRow("57600") << 10 << 0 << 0 << 0 << "57600,N,8,1";
    }
    void settings_text()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, data);
        QFETCH(int, stop);
        QFETCH(QString, text);
        QCOMPARE(dso::settings_text(baud, parity, data, stop), text);
    }

    void every_baud_entry_passes_unchanged()
    {
        const auto& bauds = dso::baud_entries();
        QCOMPARE(bauds.size(), 12);
        for (int i = 0; i < bauds.size(); ++i)
            QCOMPARE(dso::settings_text(i, -1, -1, -1), bauds[i] + QStringLiteral(",N,8,1"));
    }

    void port_number_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("port");
        // Both -1 and 0 give port 1; from 0 upwards the port is index + 1.
        QTest::newRow("none") << -1 << 1;
        QTest::newRow("COM 1") << 0 << 1;
        QTest::newRow("COM 3") << 2 << 3;
        QTest::newRow("COM 4") << 3 << 4;
    }
    void port_number()
    {
        QFETCH(int, index);
        QFETCH(int, port);
        QCOMPARE(int(dso::port_number(index)), port);
    }
};

QTEST_APPLESS_MAIN(tst_port_panel)
#include "tst_port_panel.moc"
