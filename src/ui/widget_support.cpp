// SPDX-License-Identifier: MIT
#include "widget_support.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

namespace dso {

namespace {
message_hook_fn& hook()
{
    static message_hook_fn h;
    return h;
}
} // namespace

void install_font_substitutions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                                QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Sans CJK SC")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Noto Sans")});
}

void install_chinese_translations()
{
    static QTranslator qtbase;
    if (!qtbase.isEmpty())
        return;
    if (qtbase.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtbase);
}

QFont song_font(double point_size, bool bold)
{
    QFont f(QStringLiteral("宋体"));
    f.setPointSizeF(point_size);
    f.setBold(bold);
    return f;
}

QIcon app_icon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/dso-scope-%1.png").arg(size), QSize(size, size));
    return icon;
}

void set_message_hook(message_hook_fn h)
{
    hook() = std::move(h);
}

void show_message(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon)
{
    if (hook()) {
        hook()(title, text, icon);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace dso
