// SPDX-License-Identifier: MIT
#include "serial_messages.h"

namespace dso {

namespace {

using kind = serial_error::kind;

// Gives an empty string when the error carries no settings, so the optional is dereferenced only
// when it holds a value.
QString settings_of(const serial_error& e)
{
    return e.settings ? QString::fromStdString(settings_text(*e.settings)) : QString();
}

QString permission_reason(const serial_error& e)
{
    if (e.group_grants_access) {
        // The marker %1 stands twice in this text, and one arg() call fills both places with the
        // group.
        return QStringLiteral("没有访问该设备的权限。当前用户需要属于拥有该设备的用户组“%1”：运行 "
                              "sudo usermod -aG %1 $USER，然后注销并重新登录。")
            .arg(e.group);
    }
    return QStringLiteral("没有访问该设备的权限。该设备只允许用户“%1”使用（用户组“%2”没有读写权限），"
                          "请联系管理员调整设备的权限。")
        .arg(e.owner, e.group);
}

QString reason(const serial_error& e)
{
    switch (e.what) {
    case kind::no_such_port:
        return QStringLiteral("没有这个串口号。");
    case kind::no_such_device:
        return QStringLiteral("设备不存在。请检查串口号是否正确、设备是否已连接。");
    case kind::not_a_serial_device:
        return QStringLiteral("这不是串口设备。");
    case kind::permission:
        return permission_reason(e);
    case kind::busy:
        return QStringLiteral("设备正被其他程序占用。请关闭正在使用该串口的程序后再试。");
    case kind::settings_rejected:
        return QStringLiteral("设备不接受串口参数“%1”（%2）。").arg(settings_of(e), e.detail);
    case kind::system_error:
        // Without settings the shorter sentence is used, as the longer one would show an empty
        // pair of quotes.
        if (!e.settings)
            return QStringLiteral("系统报告错误：%1。").arg(e.detail);
        return QStringLiteral("系统报告错误：%1（串口参数“%2”）。").arg(e.detail, settings_of(e));
    case kind::hung_up:
        return QStringLiteral("设备已拔出或线路已挂断。");
    case kind::read_error:
        return QStringLiteral("读取数据时出错（%1）。").arg(e.detail);
    }
    // Reached only by a value that no case above names. With no default label, a compiler that
    // checks enum switches can report a kind added without its sentence.
    return e.detail;
}

// Chooses the opening of the message: a new kind that ends an already open line belongs here too,
// or serial_error_text words it as a failed opening.
bool line_went_down(kind k)
{
    return k == kind::hung_up || k == kind::read_error;
}

} // namespace

QString serial_error_text(const serial_error& e)
{
    // With no device path the port number names the line, so port 3 reads "COM 3".
    const QString name = e.device.isEmpty() ? QStringLiteral("COM %1").arg(e.port) : e.device;
    if (line_went_down(e.what))
        return QStringLiteral("串口 %1 的连接已中断，串口已关闭：%2").arg(name, reason(e));
    return QStringLiteral("无法打开串口 %1：%2").arg(name, reason(e));
}

} // namespace dso
