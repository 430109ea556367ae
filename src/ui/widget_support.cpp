// SPDX-License-Identifier: MIT
#include "widget_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>

namespace dso {

// Sets up fonts, Qt's own texts and the window icon. The two install functions change state for
// the whole application, while song_font and app_icon build a new object per call. song_font asks
// for its family by name, so the substitutions must be installed for it to reach the replacement
// faces.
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
    // Static because installTranslator keeps a pointer, not a copy.
    static QTranslator qtbase;
    // A translator that loaded is not empty, so it is installed once; after a failed load a later
    // call tries again.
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

void keep_qt_settings_for_this_run()
{
    // The program keeps no settings, yet Qt's file dialog saves its history, last folder and
    // view mode in the user's settings (~/.config/QtProject.conf) each time one closes, and
    // offers no way to turn that off. Its user settings go to a folder of this run instead:
    // the dialog still remembers them from one use to the next while the program runs, and
    // nothing is left in the home. Should no such folder be made, they go to a place no file
    // can be made in (a path under /dev/null), and are simply not kept.
    static QTemporaryDir run_folder(QDir::tempPath() + QStringLiteral("/dso-scope-XXXXXX"));
    const QString path = run_folder.isValid() ? run_folder.path() : QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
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
