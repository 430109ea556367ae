// SPDX-License-Identifier: MIT
#include "wave_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <string>

#include <unistd.h>

namespace dso {

namespace {

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

} // namespace

std::optional<wave_data> load_wave_file(const QString& path, QString& error)
{
    const QFileInfo fi(path);
    auto cannot_open = [&](const QString& why) {
        error = QStringLiteral("无法打开文件 “%1”：%2").arg(shown(path), why);
        return std::nullopt;
    };
    if (!fi.exists())
        return cannot_open(QStringLiteral("文件不存在。"));
    if (fi.isDir())
        return cannot_open(QStringLiteral("这是一个文件夹，不是文件。"));

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (f.error() == QFileDevice::PermissionsError || !fi.isReadable())
            return cannot_open(QStringLiteral("没有读取权限。"));
        return cannot_open(QStringLiteral("系统报告：%1。").arg(f.errorString()));
    }

    std::string buf;
    qint64 chunk = 64 * 1024;
    for (;;) {
        const std::size_t old = buf.size();
        buf.resize(old + static_cast<std::size_t>(chunk));
        const qint64 n = f.read(buf.data() + old, chunk);
        if (n < 0) {
            error = QStringLiteral("读取文件 “%1” 时出错：%2。").arg(shown(path), f.errorString());
            return std::nullopt;
        }
        buf.resize(old + static_cast<std::size_t>(n));
        const bool complete = n == 0 || (!f.isSequential() && f.pos() >= f.size());
        wave_load l = parse_wave_prefix(buf, complete);
        if (!l.need_more) {
            if (l.data)
                return std::move(l.data);
            error = QString::fromStdString(wave_error_message(l.error, shown(path).toStdString()));
            return std::nullopt;
        }
        chunk = std::min<qint64>(chunk * 2, 16 * 1024 * 1024);
    }
}

bool save_wave_file(const QString& path, std::string_view bytes, QString& error)
{
    const QFileInfo fi(path);
    const bool existed = fi.exists() && !fi.isDir();
    auto fail = [&](const QString& why) {
        error = QStringLiteral("无法保存文件 “%1”：%2").arg(shown(path), why);
        if (existed)
            error += QStringLiteral("原文件保持不变。");
        return false;
    };
    if (fi.isDir())
        return fail(QStringLiteral("已有同名的文件夹。"));
    const QFileInfo folder(fi.absolutePath());
    if (!folder.exists())
        return fail(QStringLiteral("文件夹 “%1” 不存在。").arg(shown(folder.absoluteFilePath())));
    if (!folder.isDir())
        return fail(QStringLiteral("“%1” 不是文件夹。").arg(shown(folder.absoluteFilePath())));

    QSaveFile f(path);
    // Writing in place would lose the old file when the write fails half way.
    f.setDirectWriteFallback(false);
    // Unbuffered, so a failing write shows in write()'s result: Qt 6.4's commit() renames the
    // temporary file over the target even when the flush inside it failed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (f.error() == QFileDevice::PermissionsError || !folder.isWritable() || (existed && !fi.isWritable()))
            return fail(QStringLiteral("没有写入权限。"));
        return fail(QStringLiteral("无法创建文件（%1）。").arg(f.errorString()));
    }
    auto write_failed = [&](const QString& why) {
        f.cancelWriting();
        f.commit();  // after cancelWriting this only removes the temporary file
        return fail(QStringLiteral("写入失败，磁盘可能已满（%1）。").arg(why));
    };
    const char* p = bytes.data();
    qint64 left = static_cast<qint64>(bytes.size());
    while (left > 0) {
        // A short write means the disk or the file size limit is reached; the next one says why.
        const qint64 n = f.write(p, left);
        if (n <= 0)
            return write_failed(f.errorString());
        p += n;
        left -= n;
    }
    // Delayed write errors (a full disk on some file systems, I/O errors) surface here, while
    // the old file is still in place.
    if (!f.flush())
        return write_failed(f.errorString());
    if (::fsync(f.handle()) != 0)
        return write_failed(qt_error_string(errno));
    if (!f.commit())
        return fail(QStringLiteral("写入失败（%1）。").arg(f.errorString()));
    return true;
}

} // namespace dso
