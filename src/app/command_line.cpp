// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace dso {

namespace {

const QCommandLineOption help_option({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("显示本帮助并退出。"));
const QCommandLineOption version_option({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("显示版本信息并退出。"));

// The parser's own words ("用法：", "未知选项") come from Qt's translations when the caller has
// installed them; the rest is ours.
void define(QCommandLineParser& p)
{
    p.setApplicationDescription(QStringLiteral("数字存储示波器：显示、测量并记录串口数字存储示波器的波形。"));
    p.addOption(help_option);
    p.addOption(version_option);
    p.addPositionalArgument(QStringLiteral("文件"),
                            QStringLiteral("启动后打开的波形文件（*.txt），与菜单“打开文件(O)”打开的一样。"),
                            QStringLiteral("[文件]"));
}

// Empty when the arguments are usable; otherwise why not.
QString fault(const QCommandLineParser& p, bool parsed)
{
    if (!parsed)
        return p.errorText();
    if (p.positionalArguments().size() > 1)
        return QStringLiteral("只能打开一个波形文件，却给了 %1 个。").arg(p.positionalArguments().size());
    return {};
}

} // namespace

command_line parse_command_line(const QStringList& arguments)
{
    QCommandLineParser p;
    define(p);
    const bool parsed = p.parse(arguments);
    command_line c;
    // Asked for help or the version, the user gets it even beside a mistake.
    if (p.isSet(help_option))
        c.what = command_line::action::help;
    else if (p.isSet(version_option))
        c.what = command_line::action::version;
    else if (const QString why = fault(p, parsed); !why.isEmpty()) {
        c.what = command_line::action::error;
        c.error = why;
    } else if (!p.positionalArguments().isEmpty()) {
        c.file = p.positionalArguments().constFirst();
    }
    return c;
}

QString command_line_help()
{
    QCommandLineParser p;
    define(p);
    return p.helpText() + QStringLiteral("\n详见手册：man dso-scope\n");
}

QString command_line_version()
{
    return QStringLiteral("dso-scope %1\n").arg(QStringLiteral(DSO_VERSION));
}

QString command_line_error_text(const command_line& c)
{
    return QStringLiteral("dso-scope: %1\n用法见 dso-scope --help\n").arg(c.error);
}

} // namespace dso
