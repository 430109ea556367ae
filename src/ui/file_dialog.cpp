// SPDX-License-Identifier: MIT
#include "file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace dso {

namespace {

// Turns a file dialog described in Windows terms into a file_request and keeps what the user
// chose. Opening and saving share show, which builds the request, adds the parent and calls
// choose_file. The request takes its title, folder and name from the members, and its filters are
// converted to Qt's form before the default suffix is read from them. Only a confirmed choice
// updates the name and the remembered folder.
QStringList split_patterns(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// "txt" from the first plain "*.txt" among the filters, so a name typed without one gets it.
QString default_suffix(const QStringList& filters)
{
    // Takes *.txt but not *.* or *.tar.gz, which hold no single plain suffix.
    static const QRegularExpression plain(QStringLiteral("^\\*\\.([A-Za-z0-9_]+)$"));
    // Anchored at the end, so of "Log (old) (*.txt)" only the last parentheses are read.
    static const QRegularExpression patterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    for (const QString& f : filters) {
        const auto m = patterns.match(f);
        if (!m.hasMatch())
            continue;
        for (const QString& p : split_patterns(m.captured(1))) {
            const auto pm = plain.match(p);
            if (pm.hasMatch())
                return pm.captured(1);
        }
    }
    return {};
}

} // namespace

// Accepts description|patterns pairs or a single entry without bars. For example "(*.txt)" has no
// description, so it becomes "文档文件(*.txt)" followed by "所有文件(*)".
QStringList qt_name_filters(const QString& windows_filter)
{
    QStringList out;
    const QString f = windows_filter.trimmed();
    if (f.isEmpty())
        return out;

    if (!f.contains(QLatin1Char('|'))) {
        // No pattern part: take the patterns from the parentheses, or the text itself when it
        // is nothing but patterns.
        static const QRegularExpression with_parens(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
        QString desc;
        QStringList pats;
        const auto m = with_parens.match(f);
        if (m.hasMatch()) {
            desc = m.captured(1).trimmed();
            pats = split_patterns(m.captured(2));
        } else if (f.contains(QLatin1Char('*')) || f.contains(QLatin1Char('?'))) {
            pats = split_patterns(f);
        }
        if (pats.isEmpty())
            return out;  // nothing to filter by: every file is offered
        if (desc.isEmpty())
            desc = pats == QStringList{QStringLiteral("*.txt")} ? QStringLiteral("文档文件") : QStringLiteral("文件");
        out << desc + QLatin1Char('(') + pats.join(QLatin1Char(' ')) + QLatin1Char(')');
        // A lone * already offers every file, so a second entry would only repeat it.
        if (pats != QStringList{QStringLiteral("*")})
            out << QStringLiteral("所有文件(*)");
        return out;
    }

    const QStringList parts = f.split(QLatin1Char('|'));
    // Walks whole pairs, so a last part without a partner is dropped: "A|*.a;*.b|C" gives just "A
    // (*.a *.b)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        const QStringList pats = split_patterns(parts[i + 1]);
        if (pats.isEmpty())
            continue;
        const QString joined = pats.join(QLatin1Char(' '));
        const QString in_parens = QLatin1Char('(') + joined + QLatin1Char(')');
        if (desc.isEmpty())
            out << joined;
        else if (desc.endsWith(in_parens))
            out << desc;  // "文档文件(*.txt)" already shows its patterns as Qt reads them
        else
            out << desc + QLatin1Char(' ') + in_parens;
    }
    return out;
}

// The result is the home folder unless init_dir names an existing directory, which is returned as
// an absolute path.
QString local_folder(const QString& init_dir)
{
    const QString d = init_dir.trimmed();
    // Matches "c:", "c:\" and "D:/data"; such drive paths go to the home folder without a look at
    // the disk.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/].*)?$"));
    if (d.isEmpty() || drive.match(d).hasMatch())
        return QDir::homePath();
    const QFileInfo fi(d);
    return fi.isDir() ? fi.absoluteFilePath() : QDir::homePath();
}

file_request file_dialog::request(bool save) const
{
    file_request r;
    r.save = save;
    if (!dialog_title.isEmpty())
        r.title = dialog_title;
    else
        r.title = QString::fromUtf16(save ? save_wave_title : open_wave_title);

    // A save starts where the user last opened or saved a file; an open where init_dir says.
    if (save && !last_folder_.isEmpty() && QFileInfo(last_folder_).isDir())
        r.folder = last_folder_;
    else
        r.folder = local_folder(init_dir);

    // An absolute name in an existing folder overrides the folder picked above; a bare "a.txt"
    // only fills the name field.
    if (!file_name.isEmpty()) {
        const QFileInfo fi(file_name);
        if (fi.isAbsolute() && fi.dir().exists())
            r.folder = fi.absolutePath();
        r.suggested_name = fi.fileName();
    } else if (save) {
        r.suggested_name = QStringLiteral("波形.txt");
    }
    r.name_filters = qt_name_filters(filter);
    if (save)
        r.default_suffix = default_suffix(r.name_filters);
    return r;
}

void file_dialog::show_open(QWidget* parent) { show(parent, false); }

void file_dialog::show_save(QWidget* parent) { show(parent, true); }

void file_dialog::show(QWidget* parent, bool save)
{
    file_request r = request(save);
    r.parent = parent;
    const QString chosen = choose_file(r);
    if (chosen.isEmpty())
        return;  // a cancel leaves file_name as it was
    file_name = chosen;
    last_folder_ = QFileInfo(chosen).absolutePath();
}

} // namespace dso
