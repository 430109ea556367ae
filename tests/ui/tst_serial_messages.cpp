// SPDX-License-Identifier: MIT
// What the user reads about each serial failure: the kind and the system's detail made into
// the window's words.
#include "serial_messages.h"

#include <QtTest>

using dso::serial_error;
using kind = serial_error::kind;


namespace {

// The settings text goes through dso::parse_settings only when a row passes one. Otherwise
// e.settings keeps its default, which is how a row describes a failure that came before any
// settings were in play.
serial_error error(kind k, const QString& device, const QString& detail = {}, const char* settings = nullptr)
{
    serial_error e;
    e.what = k;
    e.device = device;
    e.detail = detail;
    if (settings)
        e.settings = dso::parse_settings(settings);
    return e;
}

// Owner and group are filled in for both values of the flag, so the flag alone decides whether the
// user is told to join "dialout" or that only "root" may use the device.
serial_error permission(bool group_grants_access)
{
    serial_error e = error(kind::permission, QStringLiteral("/dev/ttyUSB0"));
    e.owner = QStringLiteral("root");
    e.group = QStringLiteral("dialout");
    e.group_grants_access = group_grants_access;
    return e;
}

} // namespace

class tst_serial_messages : public QObject {
    Q_OBJECT

private slots:
    void words_data()
    {
        QTest::addColumn<serial_error>("error");
        QTest::addColumn<QString>("text");

        const QString usb = QStringLiteral("/dev/ttyUSB0");
        // The helper takes no port number, so it is set by hand; the device stays empty and the
        // text must name the port as COM 0.
        serial_error com0 = error(kind::no_such_port, QString());
        com0.port = 0;
        QTest::newRow("no such port") << com0 << QStringLiteral("无法打开串口 COM 0：没有这个串口号。");
        QTest::newRow("no such device")
            << error(kind::no_such_device, QStringLiteral("/dev/ttyS39"))
            << QStringLiteral("无法打开串口 /dev/ttyS39：设备不存在。请检查串口号是否正确、设备是否已连接。");
        QTest::newRow("not a serial device")
            << error(kind::not_a_serial_device, QStringLiteral("/tmp/plain.txt"))
            << QStringLiteral("无法打开串口 /tmp/plain.txt：这不是串口设备。");
        QTest::newRow("permission, join the group")
            << permission(true)
            << QStringLiteral("无法打开串口 /dev/ttyUSB0：没有访问该设备的权限。当前用户需要属于拥有该设备的用户组"
                              "“dialout”：运行 sudo usermod -aG dialout $USER，然后注销并重新登录。");
        QTest::newRow("permission, owner only")
            << permission(false)
            << QStringLiteral("无法打开串口 /dev/ttyUSB0：没有访问该设备的权限。该设备只允许用户“root”使用"
                              "（用户组“dialout”没有读写权限），请联系管理员调整设备的权限。");
        QTest::newRow("busy") << error(kind::busy, usb)
                              << QStringLiteral("无法打开串口 /dev/ttyUSB0：设备正被其他程序占用。"
                                                "请关闭正在使用该串口的程序后再试。");
        // The settings are given with a small n and must come back with a capital N, so the
        // message prints the parsed settings and not the text they were parsed from.
        QTest::newRow("settings rejected")
            << error(kind::settings_rejected, usb, QStringLiteral("Unsupported operation"), "43000,n,5,1.5")
            << QStringLiteral("无法打开串口 /dev/ttyUSB0：设备不接受串口参数“43000,N,5,1.5”（Unsupported operation）。");
        QTest::newRow("system error before opening")
            << error(kind::system_error, usb, QStringLiteral("Input/output error"))
            << QStringLiteral("无法打开串口 /dev/ttyUSB0：系统报告错误：Input/output error。");
        // Same kind and detail as the row above. Only the settings differ, and they alone add the
        // bracketed part at the end.
        QTest::newRow("system error while opening")
            << error(kind::system_error, usb, QStringLiteral("Input/output error"), "9600,n,8,1")
            << QStringLiteral("无法打开串口 /dev/ttyUSB0：系统报告错误：Input/output error（串口参数“9600,N,8,1”）。");
        QTest::newRow("hung up") << error(kind::hung_up, QStringLiteral("/dev/pts/3"))
                                 << QStringLiteral("串口 /dev/pts/3 的连接已中断，串口已关闭：设备已拔出或线路已挂断。");
        QTest::newRow("read error")
            << error(kind::read_error, usb, QStringLiteral("Input/output error"))
            << QStringLiteral("串口 /dev/ttyUSB0 的连接已中断，串口已关闭：读取数据时出错（Input/output error）。");
        // Device and detail carry place markers of their own. If the text were filled by one
        // QString::arg call after another, the %1 in the device name could be replaced by a later
        // value; both must come out unchanged.
        QTest::newRow("detail with a %1 in it")
            << error(kind::settings_rejected, QStringLiteral("/dev/%1"), QStringLiteral("%2 bad"), "9600,N,8,1")
            << QStringLiteral("无法打开串口 /dev/%1：设备不接受串口参数“9600,N,8,1”（%2 bad）。");
    }
    void words()
    {
        QFETCH(serial_error, error);
        QFETCH(QString, text);
        QCOMPARE(dso::serial_error_text(error), text);
    }
};

// Only strings are built and compared, so no application object is needed.
QTEST_APPLESS_MAIN(tst_serial_messages)
#include "tst_serial_messages.moc"
