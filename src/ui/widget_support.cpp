// SPDX-License-Identifier: MIT
#include "widget_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

namespace dso {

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
    // The window's four images, 16 to 64 px, which the build put into the resources; the
    // desktop picks the one it needs. Larger sizes come from the installed icon theme.
    QIcon icon;
    const QFileInfoList files = QDir(QStringLiteral(":/icons")).entryInfoList({QStringLiteral("dso-scope-*.png")}, QDir::Files);
    for (const QFileInfo& f : files)
        icon.addFile(f.filePath());
    return icon;
}

} // namespace dso
