// SPDX-License-Identifier: MIT
// The settings text of the serial control: what it accepts, what the line then runs with, and
// how a text it cannot use is reported.

#include "line_fixture.h"
#include "serial_control.h"

#include <QTest>

#include <termios.h>

using namespace dso;

namespace dso::test {
unsigned line_speed(int fd);
}

Q_DECLARE_METATYPE(QSerialPort::Parity)
Q_DECLARE_METATYPE(QSerialPort::DataBits)
Q_DECLARE_METATYPE(QSerialPort::StopBits)

class tst_serial_settings : public QObject {
    Q_OBJECT

private slots:
    void valid_data();
    void valid();
    void invalid_data();
    void invalid();
};

void tst_serial_settings::valid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QSerialPort::Parity>("parity");
    QTest::addColumn<QSerialPort::DataBits>("data");
    QTest::addColumn<QSerialPort::StopBits>("stop");
    // The line after opening. A pty keeps the rate, PARODD, CMSPAR and CSTOPB it is given
    // (it forces 8 data bits and clears PARENB itself, so those cannot be seen here).
    QTest::addColumn<uint>("parity_bits");
    QTest::addColumn<bool>("cstopb");

    QTest::newRow("start-up, lower case n") << "9600,n,8,1" << 9600 << QSerialPort::NoParity << QSerialPort::Data8
                                            << QSerialPort::OneStop << 0u << false;
    QTest::newRow("panel text, upper case N") << "9600,N,8,1" << 9600 << QSerialPort::NoParity << QSerialPort::Data8
                                              << QSerialPort::OneStop << 0u << false;
    QTest::newRow("115200,N,7,2") << "115200,N,7,2" << 115200 << QSerialPort::NoParity << QSerialPort::Data7
                                  << QSerialPort::TwoStop << 0u << true;
    QTest::newRow("43000 taken as it stands") << "43000,N,8,1" << 43000 << QSerialPort::NoParity
                                              << QSerialPort::Data8 << QSerialPort::OneStop << 0u << false;
    QTest::newRow("56000 taken as it stands") << "56000,N,8,2" << 56000 << QSerialPort::NoParity
                                              << QSerialPort::Data8 << QSerialPort::TwoStop << 0u << true;
    QTest::newRow("even, lower case") << "19200,e,8,1" << 19200 << QSerialPort::EvenParity << QSerialPort::Data8
                                      << QSerialPort::OneStop << 0u << false;
    QTest::newRow("odd, upper case") << "4800,O,7,1" << 4800 << QSerialPort::OddParity << QSerialPort::Data7
                                     << QSerialPort::OneStop << uint(PARODD) << false;
    QTest::newRow("mark") << "1200,M,8,1" << 1200 << QSerialPort::MarkParity << QSerialPort::Data8
                          << QSerialPort::OneStop << uint(CMSPAR | PARODD) << false;
    QTest::newRow("space, lower case") << "1200,s,8,1" << 1200 << QSerialPort::SpaceParity << QSerialPort::Data8
                                       << QSerialPort::OneStop << uint(CMSPAR) << false;
    QTest::newRow("1.5 stop bits, 5 data bits") << "300,N,5,1.5" << 300 << QSerialPort::NoParity
                                                << QSerialPort::Data5 << QSerialPort::OneAndHalfStop << 0u << false;
    QTest::newRow("6 data bits") << "600,N,6,1" << 600 << QSerialPort::NoParity << QSerialPort::Data6
                                 << QSerialPort::OneStop << 0u << false;
}

void tst_serial_settings::valid()
{
    QFETCH(QString, text);
    QFETCH(int, baud);
    QFETCH(QSerialPort::Parity, parity);
    QFETCH(QSerialPort::DataBits, data);
    QFETCH(QSerialPort::StopBits, stop);
    QFETCH(uint, parity_bits);
    QFETCH(bool, cstopb);

    const auto s = parse_settings(text);
    QVERIFY(s);
    QCOMPARE(s->baud, baud);
    QCOMPARE(s->parity, parity);
    QCOMPARE(s->data_bits, data);
    QCOMPARE(s->stop_bits, stop);

    // The line really runs with them.
    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, QString::fromStdString(pty.slave_path()));
    comm.setSettings(text);
    QCOMPARE(comm.settings(), text);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.lastError()));
    QVERIFY(comm.portOpen());
    QVERIFY(comm.lastError().isEmpty());
    QCOMPARE(test::line_speed(pty.slave()), uint(baud));
    termios tio{};
    QCOMPARE(::tcgetattr(pty.slave(), &tio), 0);
    QCOMPARE(uint(tio.c_cflag & (PARODD | CMSPAR)), parity_bits);
    QCOMPARE((tio.c_cflag & CSTOPB) != 0, cstopb);
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.portOpen());
}

void tst_serial_settings::invalid_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("three fields") << "9600,N,8";
    QTest::newRow("five fields") << "9600,N,8,1,1";
    QTest::newRow("baud zero") << "0,N,8,1";
    QTest::newRow("baud negative") << "-9600,N,8,1";
    QTest::newRow("baud not a number") << "fast,N,8,1";
    QTest::newRow("baud too large") << "99999999999,N,8,1";
    QTest::newRow("baud with a decimal comma") << "9600,5,N,8,1";
    QTest::newRow("parity unknown") << "9600,X,8,1";
    QTest::newRow("parity word") << "9600,NONE,8,1";
    QTest::newRow("data bits 9") << "9600,N,9,1";
    QTest::newRow("data bits 4") << "9600,N,4,1";
    QTest::newRow("stop bits 3") << "9600,N,8,3";
    QTest::newRow("stop bits 1,5 with a comma") << "9600,N,8,1,5";
    QTest::newRow("blanks") << "9600, N, 8, 1";
}

void tst_serial_settings::invalid()
{
    QFETCH(QString, text);
    QVERIFY(!parse_settings(text));

    // Accepted when written; the opening fails, names the device and the text, stays closed.
    sim::pty_pair pty;
    const QString dev = QString::fromStdString(pty.slave_path());
    serial_control comm;
    test::configure_like_window(comm, dev);
    comm.setSettings(text);
    QCOMPARE(comm.settings(), text);
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.portOpen());
    QVERIFY2(comm.lastError().contains(dev), qPrintable(comm.lastError()));
    QVERIFY2(comm.lastError().contains(QStringLiteral("“%1”").arg(text)), qPrintable(comm.lastError()));
    QVERIFY2(comm.lastError().contains(QStringLiteral("无法识别")), qPrintable(comm.lastError()));
}

QTEST_GUILESS_MAIN(tst_serial_settings)
#include "tst_serial_settings.moc"
