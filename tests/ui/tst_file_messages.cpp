// SPDX-License-Identifier: MIT
// Waveform files on disk as the user meets their faults, without any dialog: each fault made for
// real (files, folders, FIFOs, device nodes, sockets, symlinks in a temporary folder), loaded or
// saved, and the message it gives; and saves that fail without harming what stood there.
#include "file_io.h"
#include "file_messages.h"
#include "files_support.h"
#include "nonregular_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using files_test::entries;
using files_test::read_all;
using files_test::worked_example;
using files_test::write_all;
using nonregular_files::local;

namespace {

// The job that the loads and saves here run under. Its step answers true each time, so they go on
// to their end, and an error that comes back has its cause on the disk or in the file's bytes.
struct quiet_job : dso::job_control {
    bool step(std::uint64_t, std::uint64_t) override { return true; }
};

// The message a load of `path` gives; empty when it loads.
QString load_message(const QString& path)
{
    quiet_job job;
    const dso::wave_file_load l = dso::load_wave_file(local(path), job);
    // A load can fail in two ways: l.io is set when the file could not be read, and l.wave is
    // false when the bytes were read but make no recording. It counts as loaded only when neither
    // holds, and both go to load_error_text, which words either kind.
    if (!l.io && l.wave)
        return {};
    return dso::load_error_text(path, l.io, l.wave.error);
}

// The recording the saves below write: larger than the file-size limit the tests set.
struct recording {
    dso::receive_log log;
    // head and a snapshot of log are what a save is given; file is what wave_file_bytes makes of
    // the same state and log. A good save must leave exactly these bytes on the disk.
    std::string head;
    QByteArray file;
    recording()
    {
        dso::scope_state s = dso::started_state();
        s.signal_freq = 50;
        s.sample_freq = 5;
        s.sample_unit = "KHz";
        // A value is kept as decimal text with a blank after it, so 20000 values take at least
        // 40000 bytes. That is far beyond the 4096 bytes of the size limit, so a save of them must
        // fail part way.
        std::vector<std::uint8_t> v(20000);
        // The cast wraps at 256 (255 stays 255, 256 becomes 0), so the recording holds numbers of
        // one, two and three digits.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint8_t>(i);
        log.append_values(v.data(), v.size());
        head = dso::wave_file_head(s);
        file = QByteArray::fromStdString(dso::wave_file_bytes(s, log));
    }
};

// The message a save to `path` gives; empty when it saved.
QString save_message(const QString& path, const recording& r)
{
    quiet_job job;
    return dso::save_error_text(path, dso::save_wave_file(local(path), r.head, r.log.snapshot(), job));
}

mode_t type_of(const QString& path)
{
    // lstat looks at the path itself and does not follow a symlink. A save that put a regular file
    // where a link stood would therefore show as a change of type. The result is 0 when nothing
    // can be looked up there.
    struct stat st {};
    return ::lstat(local(path).c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Sets up what a row names at `path` in `dir`; returns why it cannot here, or "".
QString set_up(const QString& how, const QTemporaryDir& dir, QString& path)
{
    // Nothing is made, and path keeps the name the caller chose, in a folder where no such file
    // stands.
    if (how == QLatin1String("missing"))
        return {};
    if (how == QLatin1String("/dev/zero")) {
        // path goes in and out: rows that need another place than the caller's rec.txt point it
        // there, and the caller loads and saves what it then names.
        path = QStringLiteral("/dev/zero");
        return {};
    }
    if (how == QLatin1String("FIFO being fed")) {
        // Data waiting in a FIFO whose writer never stops: a reader would never see its end.
        if (!nonregular_files::make(QStringLiteral("fifo"), path).isEmpty())
            return QStringLiteral("mkfifo failed");
        // On Linux, opening a FIFO for reading and writing at once succeeds without a partner,
        // while a nonblocking open for writing alone fails when there is no reader. O_NONBLOCK
        // also keeps the write below from waiting if the pipe has no room.
        const int fd = ::open(local(path).c_str(), O_RDWR | O_NONBLOCK);
        const QByteArray zeros(4096, '\0');
        const bool fed = fd >= 0 && ::write(fd, zeros.constData(), 4096) == 4096;
        return fed ? QString() : QStringLiteral("could not feed the FIFO");  // fd stays open with the test
    }
    if (how == QLatin1String("symlink loop")) {
        // path points to b.txt and b.txt back to path. The first link can be made although its
        // target does not exist yet, and following either one ends in the system's error for too
        // many links.
        QFile::link(dir.filePath(QStringLiteral("b.txt")), path);
        QFile::link(path, dir.filePath(QStringLiteral("b.txt")));
        return {};
    }
    if (how == QLatin1String("symlink to a FIFO")) {
        // The FIFO stands beside the link under a name of its own. The expected messages still
        // speak of a FIFO, so both load and save must judge what the link leads to.
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        if (!nonregular_files::make(QStringLiteral("fifo"), fifo).isEmpty())
            return QStringLiteral("mkfifo failed");
        QFile::link(fifo, path);
        return {};
    }
    if (how == QLatin1String("dangling symlink")) {
        // gone.txt is never made, so the link exists and its target does not. A load must tell
        // this from a file that is missing altogether.
        QFile::link(dir.filePath(QStringLiteral("gone.txt")), path);
        return {};
    }
    if (how == QLatin1String("missing folder")) {
        // The folder "nowhere" is not made. The same path gives two messages: for a load the file
        // does not exist, for a save it is the folder that is missing.
        path = dir.filePath(QStringLiteral("nowhere/rec.txt"));
        return {};
    }
    if (how == QLatin1String("file as folder")) {
        // With a regular file in the middle of the path, the lookup fails because "plain" is not a
        // folder, which is a different error from a missing one.
        write_all(dir.filePath(QStringLiteral("plain")), "x");
        path = dir.filePath(QStringLiteral("plain/rec.txt"));
        return {};
    }
    if (how == QLatin1String("name too long")) {
        // 300 one-byte letters exceed the 255 bytes that the usual Linux file systems allow for
        // one name, so the lookup itself fails.
        path = dir.filePath(QString(300, QLatin1Char('n')));
        return {};
    }
    // The remaining rows (folder, fifo, the devices, socket) are made by the shared helper. What
    // it returns is handed on as the reason to skip; making a device node, for example, normally
    // needs root.
    return nonregular_files::make(how, path);
}

} // namespace

// The slots whose names end in _data fill the table for the slot of the same name, which then runs
// once per row. Expected texts hold places for paths, since the temporary folder has a new name in
// each run.
class tst_file_messages : public QObject {
    Q_OBJECT

private slots:
    // A name's bytes go to text and back unchanged, whatever they are; a message shows them
    // readably, escaping what is no UTF-8 and control characters.
    void names_are_bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("/tmp/rec.txt") << QStringLiteral("/tmp/rec.txt");
        QTest::newRow("UTF-8") << QByteArray("/tmp/录波 1.txt") << QStringLiteral("/tmp/录波 1.txt");
        // B2 and A8 are continuation bytes with no lead before them, and D0 and CE are leads with
        // no continuation after them. None of the four belongs to a UTF-8 character, so each is
        // escaped by itself.
        QTest::newRow("GBK") << QByteArray("rec\xb2\xa8\xd0\xce.txt") << QStringLiteral("rec\\xB2\\xA8\\xD0\\xCE.txt");
        QTest::newRow("UTF-8 cut short") << QByteArray("a\xe5\xbd") << QStringLiteral("a\\xE5\\xBD");
        // Decoded by the three-byte pattern, ED B2 80 would give U+DC80, half of a surrogate pair.
        // UTF-8 rules such code points out, so the bytes are shown escaped and must still survive
        // the way to text and back.
        QTest::newRow("a surrogate's bytes") << QByteArray("\xed\xb2\x80") << QStringLiteral("\\xED\\xB2\\x80");
        // F0 9F 93 88 is U+1F4C8, one character that takes two UTF-16 units in a QString. It is
        // printable, so it is shown as it is.
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x93\x88.txt") << QStringLiteral("\U0001F4C8.txt");
        QTest::newRow("a newline") << QByteArray("a\nb") << QStringLiteral("a\\x0Ab");
    }
    void names_are_bytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const std::string b = bytes.toStdString();
        QCOMPARE(dso::name_bytes(dso::name_text(b)), b);
        QCOMPARE(dso::shown_name(b), shown);
        // Qt's decoder puts U+FFFD in place of bad bytes, so text made from them encodes back to
        // other bytes. The comparison thus picks out the rows that are valid UTF-8; the GBK row,
        // for one, is passed over.
        if (QString::fromUtf8(bytes).toUtf8() == bytes)  // UTF-8: the same text as Qt's
            QCOMPARE(dso::name_text(b), QString::fromUtf8(bytes));
    }

    void broken_files_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        for (const auto& b : wave_cases::broken_files())
            QTest::newRow(b.name) << b.file << b.message;
    }
    void broken_files()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("坏 file%2.txt"));  // a "%2" in a name stays as it is
        QVERIFY(write_all(path, file));
        // One arg call puts the path in and does not look through what it has put in. A second arg
        // call after it would take the "%2" of the file name for a place to fill.
        QCOMPARE(load_message(path), message.arg(path));
        // A load that fails must leave the file's bytes as they were.
        QCOMPARE(read_all(path), file);
    }

    // Each fault of what stands at the path, loaded and then saved over: a load names it, a save
    // refuses to replace it, and neither ever waits.
    void special_paths_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("load");  // after "无法打开文件 “%1”："; %2 the temporary folder
        QTest::addColumn<QString>("save");  // after "无法保存文件 “%1”："; empty: the save succeeds
        QTest::newRow("missing file") << "missing" << "文件不存在。" << "";
        QTest::newRow("folder") << "folder" << "这是一个文件夹，不是文件。" << "已有同名的文件夹。";
        // A plain open of this FIFO for reading would wait until a writer comes, so a load has to
        // find out the type without such an open, or the test hangs here.
        QTest::newRow("FIFO with no writer")
            << "fifo" << "这是一个命名管道（FIFO），不是普通文件，不能作为波形文件打开。"
            << "这里是一个命名管道（FIFO），不是普通文件，不能用波形文件替换它。";
        QTest::newRow("FIFO being fed")
            << "FIFO being fed" << "这是一个命名管道（FIFO），不是普通文件，不能作为波形文件打开。"
            << "这里是一个命名管道（FIFO），不是普通文件，不能用波形文件替换它。";
        QTest::newRow("character device") << "char device" << "这是一个字符设备，不是普通文件，不能作为波形文件打开。"
                                          << "这里是一个字符设备，不是普通文件，不能用波形文件替换它。";
        // Reads from /dev/zero give zeros without end. The empty save text means nothing in this
        // row, as special_paths returns before it saves to a path under /dev/.
        QTest::newRow("/dev/zero itself") << "/dev/zero" << "这是一个字符设备，不是普通文件，不能作为波形文件打开。"
                                          << "";
        QTest::newRow("block device") << "block device" << "这是一个块设备，不是普通文件，不能作为波形文件打开。"
                                      << "这里是一个块设备，不是普通文件，不能用波形文件替换它。";
        QTest::newRow("socket") << "socket" << "这是一个套接字，不是普通文件，不能作为波形文件打开。"
                                << "这里是一个套接字，不是普通文件，不能用波形文件替换它。";
        QTest::newRow("symlink loop") << "symlink loop" << "符号链接形成了循环（或一层套一层太多），找不到真正的文件。"
                                      << "符号链接形成了循环（或一层套一层太多），找不到真正的文件。";
        QTest::newRow("symlink to a FIFO")
            << "symlink to a FIFO" << "这是一个命名管道（FIFO），不是普通文件，不能作为波形文件打开。"
            << "这里是一个命名管道（FIFO），不是普通文件，不能用波形文件替换它。";
        // The load names the missing target. The save is expected to succeed, although a link
        // already stands at the path.
        QTest::newRow("dangling symlink") << "dangling symlink" << "这是一个符号链接，它指向的 “%2/gone.txt” 不存在。"
                                          << "";
        QTest::newRow("missing folder") << "missing folder" << "文件不存在。" << "文件夹 “%2/nowhere” 不存在。";
        QTest::newRow("a file where a folder should be") << "file as folder" << "“%2/plain” 不是文件夹。"
                                                         << "“%2/plain” 不是文件夹。";
        QTest::newRow("name too long") << "name too long" << "文件名太长。" << "文件名太长。";
    }
    void special_paths()
    {
        QFETCH(QString, how);
        QFETCH(QString, load);
        QFETCH(QString, save);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(QStringLiteral("rec.txt"));
        const QString why = set_up(how, dir, path);
        // Where this system or user cannot make the node, the row is skipped, not failed, since it
        // says nothing about the messages.
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("cannot make it here: %1").arg(why)));
        // replace puts the folder's name in as plain text, and the result is joined on after arg
        // has run, so a percent sign in a path is not taken for a place to fill.
        load.replace(QLatin1String("%2"), dir.path());
        save.replace(QLatin1String("%2"), dir.path());

        QCOMPARE(load_message(path), QStringLiteral("无法打开文件 “%1”：").arg(path) + load);
        if (path.startsWith(QLatin1String("/dev/")))
            return;  // never saved over: a program that got this wrong would replace the node

        // Type and folder listing are taken before the save, to prove afterwards that a refused
        // save changed nothing.
        const mode_t type = type_of(path);
        const QStringList before = entries(dir.path());
        const recording r;
        const QString got = save_message(path, r);
        // A save that succeeds does change the folder, so here the empty message is the whole
        // check and the comparisons below are left out.
        if (save.isEmpty()) {
            QCOMPARE(got, QString());
            return;
        }
        QCOMPARE(got, QStringLiteral("无法保存文件 “%1”：").arg(path) + save);
        // For the symlink rows this is the type of the link, not of its target. Where nothing can
        // stand at the path, as with the missing folder, it is 0 before and after.
        QCOMPARE(type_of(path), type);
        QCOMPARE(entries(dir.path()), before);
    }

    void unreadable_file()
    {
        if (geteuid() == 0)
            QSKIP("root reads files without read permission");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString locked = dir.filePath(QStringLiteral("locked.txt"));
        QVERIFY(write_all(locked, worked_example));
        // Write permission alone is mode 0200: the owner may change the file, but opening it for
        // reading is refused.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        QCOMPARE(load_message(locked), QStringLiteral("无法打开文件 “%1”：没有读取权限。").arg(locked));
    }

    void save_replaces_the_old_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_all(path, QByteArray(5000, 'x')));
        const recording r;
        QCOMPARE(save_message(path, r), QString());
        QCOMPARE(read_all(path), r.file);
        QCOMPARE(entries(dir.path()), QStringList{"rec.txt"});  // no temporary file left behind
        // Loading the result closes the circle: what the save wrote is also a file that the loader
        // accepts.
        QCOMPARE(load_message(path), QString());
    }

    void save_creates_a_readable_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("new.txt"));
        // The mask is fixed so that the result does not hang on the one the tests were started
        // with: 0666 without 022 is 0644, which others may read. A file left at 0600, the mode
        // mkstemp gives, would fail the last check.
        const mode_t old_mask = umask(022);
        const recording r;
        const QString error = save_message(path, r);
        // The mask belongs to the whole process, so it is put back before the first check that
        // could leave the function.
        umask(old_mask);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read_all(path), r.file);
        // Others may read a recording, as with any file the user makes; not only its owner.
        QVERIFY(QFile::permissions(path) & QFileDevice::ReadOther);
    }

    void failed_save_keeps_the_old_file_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file size limit (ulimit -f)") << "limit" << "写入失败：文件超过了系统允许的最大长度（ulimit -f）。";
        QTest::newRow("read-only folder") << "chmod folder" << "没有写入权限。";
        QTest::newRow("read-only file") << "chmod file" << "文件是只读的。";
    }
    void failed_save_keeps_the_old_file()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        if (how.startsWith(QLatin1String("chmod")) && geteuid() == 0)
            QSKIP("root writes into read-only folders and files; the file size limit covers a failing write");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folder is one level below the temporary one, so a row can take away its write
        // permission and leave the temporary folder itself alone.
        const QString folder = dir.filePath(QStringLiteral("recordings"));
        QVERIFY(QDir().mkdir(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("rec.txt"));
        // 28 bytes repeated 300 times are 8400, more than the 4096 of the limit row, so an old
        // file cut down to the limit would be noticed as well.
        const QByteArray old_bytes = QByteArray("the recording of yesterday\r\n").repeated(300);
        QVERIFY(write_all(path, old_bytes));
        const QStringList before = entries(folder);
        const recording r;

        QString error;
        if (how == QLatin1String("limit")) {
            // The limit object lives just for this block. It must be in force before the save
            // starts, and ok() makes sure that it is; without it the save would succeed and prove
            // nothing.
            const nonregular_files::file_size_limit limit(4096);
            QVERIFY(limit.ok());
            error = save_message(path, r);
        } else if (how == QLatin1String("chmod folder")) {
            // Read and execute are enough to list the folder and reach its files, but nothing in
            // it can be created, renamed or removed.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            error = save_message(path, r);
            // Write permission comes back before the checks, which may leave the function early.
            // Without it the temporary folder could not be cleared away at the end.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else {
            // Renaming a new file over this one needs write permission on the folder alone, so the
            // system would let a save of that kind through. The save has to look at the old file's
            // own permissions to give this message.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            error = save_message(path, r);
        }
        QCOMPARE(error, QStringLiteral("无法保存文件 “%1”：").arg(path) + reason + QStringLiteral("原文件保持不变。"));
        QCOMPARE(entries(folder), before);  // nothing new, no temporary file left
        QCOMPARE(read_all(path), old_bytes);
    }

    void long_recording_message()
    {
        QCOMPARE(dso::long_recording_text(124075), QStringLiteral("文件含 124075 个采样值，已显示最后 800 个。"));
        // 5000000000 is more than 4294967295, the largest 32-bit count, so a count cut to 32 bits
        // on its way into the text would show here.
        QCOMPARE(dso::long_recording_text(5000000000ull), QStringLiteral("文件含 5000000000 个采样值，已显示最后 800 个。"));
    }
};

FILES_TEST_MAIN(tst_file_messages)
#include "tst_file_messages.moc"
