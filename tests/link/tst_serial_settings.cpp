// SPDX-License-Identifier: MIT
// Line settings on a real line: what the line then runs with.

#include "line_fixture.h"
#include "serial_control.h"

#include <QTest>

#include <termios.h>

using namespace dso;

namespace dso::test {
// The result is compared with the plain baud number, so it has to be a rate such as 43000, not a
// termios speed code.
unsigned line_speed(int fd);
}

class tst_serial_settings : public QObject {
    Q_OBJECT

private slots:
    void the_line_runs_with_them_data();
    void the_line_runs_with_them();
};

void tst_serial_settings::the_line_runs_with_them_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("baud");
    // A pty keeps the rate, PARODD, CMSPAR and CSTOPB it is given (it forces 8 data bits and
    // clears PARENB itself, so those cannot be seen here).
    QTest::addColumn<uint>("parity_bits");
    QTest::addColumn<bool>("cstopb");

    QTest::newRow("start-up, lower case n") << "9600,n,8,1" << 9600u << 0u << false;
    QTest::newRow("panel text, upper case N") << "9600,N,8,1" << 9600u << 0u << false;
    QTest::newRow("115200,N,7,2") << "115200,N,7,2" << 115200u << 0u << true;
    // Linux termios has no B constant for 43000 or 56000, so a control that rounded to a
    // neighbouring standard rate would fail these two rows.
    QTest::newRow("43000 as it stands") << "43000,N,8,1" << 43000u << 0u << false;
    QTest::newRow("56000 as it stands") << "56000,N,8,2" << 56000u << 0u << true;
    // Even parity leaves PARODD clear, and the pty hides PARENB, so the expected bits are 0, the
    // same as for no parity.
    QTest::newRow("even, lower case") << "19200,e,8,1" << 19200u << 0u << false;
    QTest::newRow("odd, upper case") << "4800,O,7,1" << 4800u << uint(PARODD) << false;
    // CMSPAR makes the parity bit constant: with PARODD it is mark, without it space.
    QTest::newRow("mark") << "1200,M,8,1" << 1200u << uint(CMSPAR | PARODD) << false;
    QTest::newRow("space, lower case") << "1200,s,8,1" << 1200u << uint(CMSPAR) << false;
    QTest::newRow("1.5 stop bits, 5 data bits") << "300,N,5,1.5" << 300u << 0u << false;
    QTest::newRow("6 data bits") << "600,N,6,1" << 600u << 0u << false;
}

void tst_serial_settings::the_line_runs_with_them()
{
    QFETCH(QString, text);
    QFETCH(uint, baud);
    QFETCH(uint, parity_bits);
    QFETCH(bool, cstopb);

    sim::pty_pair pty;
    serial_control comm;
    test::configure_like_window(comm, QString::fromStdString(pty.slave_path()));
    const auto settings = parse_settings(text.toStdString());
    // Text that does not parse ends the row here, before the dereference below.
    QVERIFY(settings);
    comm.set_settings(*settings);
    const auto e = comm.open();
    QVERIFY2(!e, test::why(e));
    QVERIFY(comm.is_open());
    // Line settings belong to the terminal, not to a descriptor, so the pair's own slave
    // descriptor shows what the control set through the device name.
    QCOMPARE(test::line_speed(pty.slave()), baud);
    termios tio{};
    QCOMPARE(::tcgetattr(pty.slave(), &tio), 0);
    QCOMPARE(uint(tio.c_cflag & (PARODD | CMSPAR)), parity_bits);
    QCOMPARE((tio.c_cflag & CSTOPB) != 0, cstopb);
    comm.close();
    QVERIFY(!comm.is_open());
}

QTEST_GUILESS_MAIN(tst_serial_settings)
#include "tst_serial_settings.moc"
