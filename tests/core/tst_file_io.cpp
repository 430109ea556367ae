// SPDX-License-Identifier: MIT
// Waveform files on disk, below the window: what stands at a path (FIFOs, devices, sockets,
// folders, symlinks, made for real in a temporary folder), what a save keeps of the file it
// replaces, and what a cancel or a failing write leaves behind.
#include "file_io.h"
#include "nonregular_files.h"
#include "wave_cases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives dso::load_wave_file and dso::save_wave_file against real paths, then checks the fault
// they return, the bytes on disk and the folder listing. A recording supplies both the log to save
// and the exact bytes the saved file must hold, while a scripted_job records the progress steps
// and can stop the work at a chosen one. For a save that dies midway, stopped_save runs it in a
// child process and kills it. The tests share no fixture: what one of them changes for the whole
// process, the umask or the file size limit, is held only around the save under test.
Q_DECLARE_METATYPE(dso::file_fault)

namespace {

// Records every step and stops the work at step `stop_at` (counted from 0), or never.
struct scripted_job : dso::job_control {
    // Compared with the index of the current call, so -1 matches no call and the job runs to its
    // end.
    int stop_at = -1;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    bool step(std::uint64_t done, std::uint64_t total) override
    {
        // Recorded before the decision, so the step that stops the work is in the list too: with
        // stop_at = 3 the list ends with 4 entries. The list is not cleared between calls, so a
        // job used for a second load or save goes on counting.
        seen.emplace_back(done, total);
        return static_cast<int>(seen.size()) - 1 != stop_at;
    }
};

// Replaces whatever the file held. The flush pushes Qt's buffer out while its result can still be
// returned; left to the destructor, a failed write would go unseen. Empty `bytes` succeed and
// leave an empty file.
bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison with
    // expected contents fails on it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString& dir)
{
    // Hidden shows the stages, whose names begin with a dot, and System shows FIFOs, sockets,
    // devices and dangling links. Without these flags a leftover could go unnoticed. Sorting by
    // name makes two listings comparable with ==.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Uses lstat, so a symlink is reported as S_IFLNK and not as what it leads to. That is how the
// tests see that a save left the link itself in place. A missing path gives 0, which equals none
// of the types compared with.
mode_t type_of(const QString& path)
{
    struct stat st {};
    return ::lstat(nonregular_files::local(path).c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A log of about `bytes` bytes, and the file a save of it writes.
struct recording {
    dso::receive_log log;
    std::size_t values = 0;
    std::string head;
    QByteArray file;

    explicit recording(std::size_t bytes)
    {
        // A quarter as many values as bytes asked for: 5 << 20 gives 1,310,720 values. Fewer than
        // 4 bytes would give an empty log.
        std::vector<std::uint8_t> v(bytes / 4);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint8_t>(i * 7);
        // Since 7 is odd, i * 7 modulo 256 runs through all 256 byte values before it repeats (0,
        // 7, ... 252, 3, ...), so a piece lost or swapped in a save is likely to show up in the
        // comparison.
        log.append_values(v.data(), v.size());
        values = v.size();
        dso::scope_state s = dso::started_state();
        s.signal_freq = 50;
        s.sample_freq = 5;
        s.sample_unit = "KHz";
        // The head and the expected file must come from the same state: a save gets `head` and the
        // log separately, and its result is compared with `file`.
        head = dso::wave_file_head(s);
        file = QByteArray::fromStdString(dso::wave_file_bytes(s, log));
    }
};

// A save into `path` in a child process, stopped in the middle (three pieces written) until it
// is killed, as a kill -9 or a power cut finds it.
class stopped_save {
public:
    // Returns once the child has either reached its fourth step or ended. The pipe carries the
    // news: one byte means the save is stopped in its middle, end of file means it never got
    // there.
    stopped_save(const std::string& path, const recording& r, dso::save_stage how)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        // The child has to leave through _exit: returning from here would run the rest of the test
        // a second time and remove the parent's temporary folder.
        if (pid_ == 0) {
            ::close(ready[0]);
            struct stopping_job : dso::job_control {
                int fd = -1;
                int steps = 0;
                bool step(std::uint64_t, std::uint64_t) override
                {
                    // The first step comes before any byte is written and the next ones follow a
                    // piece each, so the fourth call finds three pieces written.
                    if (++steps == 4) {
                        const char c = 1;
                        [[maybe_unused]] auto n = ::write(fd, &c, 1);
                        // pause() returns after a handled signal, hence the loop: the child must
                        // not go on with the save, only be killed.
                        for (;;)
                            ::pause();
                    }
                    return true;
                }
            } job;
            job.fd = ready[1];
            dso::save_wave_file(path, r.head, r.log.snapshot(), job, how);
            ::_exit(1);  // the save ended before its middle
        }
        ::close(ready[1]);
        char c = 0;
        // The parent has closed its own write end by now. Otherwise a child that ended early would
        // leave this read waiting forever instead of returning 0. After a failed fork, pid_ is -1
        // and the read is skipped.
        stopped_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    // A failing QVERIFY returns from the test at once; the destructor then ends the child, which
    // would otherwise stay paused for good.
    ~stopped_save() { kill(); }
    // The object owns the child process. A copy would signal and wait for the same process ID a
    // second time, when it may already belong to another process.
    stopped_save(const stopped_save&) = delete;
    stopped_save& operator=(const stopped_save&) = delete;

    // Stays true after kill(): it tells that the save reached its middle, not that the child is
    // alive.
    bool stopped() const { return stopped_; }
    // Waits for the child after the signal, so on return the process is gone and its files are
    // closed. The checks on leftovers need a writer that is really dead, not one about to die.
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Makes a second call do nothing, as when the destructor follows an explicit kill().
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

// The folder's entries with their contents, to compare before and after.
QMap<QString, QByteArray> folder(const QString& dir)
{
    // Keyed by name, with hidden stages included, so comparing two maps finds an added, a missing
    // and a changed file alike. A subfolder would appear with the text read_all gives for what it
    // cannot open.
    QMap<QString, QByteArray> m;
    for (const QString& e : entries(dir))
        m.insert(e, read_all(QDir(dir).filePath(e)));
    return m;
}

nlink_t links_of(const QString& path)
{
    // Follows symlinks, unlike type_of, and so counts the names of the file itself. A path that
    // cannot be examined gives 0.
    struct stat st {};
    return ::stat(nonregular_files::local(path).c_str(), &st) == 0 ? st.st_nlink : 0;
}

} // namespace

// Lets a data table hold a dso::save_stage in a column for QFETCH to read back. The macro has to
// stand outside any namespace and ahead of the first use of the type in a column.
Q_DECLARE_METATYPE(dso::save_stage)

class tst_file_io : public QObject {
    Q_OBJECT

private slots:
    // Neither a load nor a save ever opens what is no regular file: a FIFO without a writer
    // would hold the open forever, /dev/zero would never end, and a save would replace the node.
    void nonregular_files_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<dso::file_fault>("fault");
        QTest::newRow("folder") << "folder" << dso::file_fault::folder;
        QTest::newRow("FIFO with no writer") << "fifo" << dso::file_fault::fifo;
        QTest::newRow("character device") << "char device" << dso::file_fault::char_device;
        QTest::newRow("block device") << "block device" << dso::file_fault::block_device;
        QTest::newRow("socket") << "socket" << dso::file_fault::socket;
    }
    void nonregular_files_are_refused()
    {
        QFETCH(QString, kind);
        QFETCH(dso::file_fault, fault);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        // Making some kinds takes rights an ordinary user lacks, device nodes above all. make()
        // then returns the reason, and the row is skipped rather than failed.
        const QString why = nonregular_files::make(kind, path);
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("cannot make a %1 here: %2").arg(kind, why)));
        const mode_t type = type_of(path);
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(path, link));
        const QStringList before = entries(dir.path());

        // The second round reaches the same node through a symlink: the fault must be that of the
        // node the link leads to, and the link must survive as well.
        for (const QString& p : {path, link}) {
            scripted_job job;
            const dso::wave_file_load l = dso::load_wave_file(nonregular_files::local(p), job);
            QCOMPARE(int(l.io.fault), int(fault));
            QVERIFY(job.seen.empty());  // refused before anything was read

            const recording r(1000);
            const dso::file_error e = dso::save_wave_file(nonregular_files::local(p), r.head, r.log.snapshot(), job);
            QCOMPARE(int(e.fault), int(fault));
            // There was no regular file to keep, so the flag is false, unlike after a cancelled or
            // refused save over an existing recording.
            QVERIFY(!e.old_file_kept);
            QCOMPARE(type_of(path), type);  // the node is still what it was
            QCOMPARE(type_of(link), mode_t(S_IFLNK));
            QCOMPARE(entries(dir.path()), before);  // nothing new, no temporary file
        }
    }

    // Reading /dev/null would end at once and look like an empty file, so a load that merely
    // avoids endless input would still fail here. One job serves both calls, and its empty list
    // shows that neither took a single step.
    void the_systems_own_devices()
    {
        scripted_job job;
        QCOMPARE(int(dso::load_wave_file("/dev/zero", job).io.fault), int(dso::file_fault::char_device));
        QCOMPARE(int(dso::load_wave_file("/dev/null", job).io.fault), int(dso::file_fault::char_device));
        QVERIFY(job.seen.empty());
    }

    // Load and save part ways in three rows. A missing file and a dangling link are faults for a
    // load, but a save simply creates the file; with the folder missing, the save blames the
    // folder where the load reports not_found. An empty save_path means that the path in the error
    // is not checked.
    void paths_that_lead_nowhere_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<dso::file_fault>("load_fault");
        QTest::addColumn<dso::file_fault>("save_fault");
        QTest::addColumn<QString>("save_path");  // the path the save's fault names
        QTest::newRow("missing file") << "missing" << dso::file_fault::not_found << dso::file_fault::none << "";
        QTest::newRow("missing folder") << "no folder" << dso::file_fault::not_found << dso::file_fault::folder_missing
                                        << "nowhere";
        QTest::newRow("a file where a folder should be") << "file as folder" << dso::file_fault::not_a_folder
                                                         << dso::file_fault::not_a_folder << "plain";
        QTest::newRow("symlink loop") << "loop" << dso::file_fault::symlink_loop << dso::file_fault::symlink_loop << "";
        QTest::newRow("symlink to itself") << "self" << dso::file_fault::symlink_loop << dso::file_fault::symlink_loop
                                           << "";
        QTest::newRow("dangling symlink") << "dangling" << dso::file_fault::dangling_link << dso::file_fault::none << "";
        QTest::newRow("name too long") << "long name" << dso::file_fault::name_too_long
                                       << dso::file_fault::name_too_long << "";
    }
    void paths_that_lead_nowhere()
    {
        QFETCH(QString, how);
        QFETCH(dso::file_fault, load_fault);
        QFETCH(dso::file_fault, save_fault);
        QFETCH(QString, save_path);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The row "missing" matches none of the branches below and uses this path as it is, with
        // nothing there.
        QString path = dir.filePath(QStringLiteral("rec.txt"));
        if (how == QLatin1String("no folder")) {
            path = dir.filePath(QStringLiteral("nowhere/rec.txt"));
        } else if (how == QLatin1String("file as folder")) {
            QVERIFY(write_all(dir.filePath(QStringLiteral("plain")), "x"));
            path = dir.filePath(QStringLiteral("plain/rec.txt"));
        } else if (how == QLatin1String("loop")) {
            // Makes rec.txt point at b.txt and b.txt back at rec.txt. The first link dangles until
            // the second exists, which symlinks allow.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("b.txt")), path));
            QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("b.txt"))));
        } else if (how == QLatin1String("self")) {
            QVERIFY(QFile::link(path, path));
        } else if (how == QLatin1String("dangling")) {
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("made.txt")), path));
        } else if (how == QLatin1String("long name")) {
            // 300 bytes in one name, past the 255 that common Linux file systems allow.
            path = dir.filePath(QString(300, QLatin1Char('n')));
        }

        scripted_job job;
        // The load has to come before the save: in the rows "missing" and "dangling" the save
        // creates the file, and a load after it would find one.
        QCOMPARE(int(dso::load_wave_file(nonregular_files::local(path), job).io.fault), int(load_fault));

        const recording r(1000);
        const dso::file_error e = dso::save_wave_file(nonregular_files::local(path), r.head, r.log.snapshot(), job);
        QCOMPARE(int(e.fault), int(save_fault));
        // For the missing folder the error must name "nowhere" itself, not the rec.txt inside it,
        // so that a message can point at the part of the path that is wrong.
        if (!save_path.isEmpty())
            QCOMPARE(QString::fromStdString(e.path), dir.filePath(save_path));
        if (how == QLatin1String("dangling")) {
            // The save makes the file the link names, and the link stays a link.
            QCOMPARE(type_of(path), mode_t(S_IFLNK));
            QCOMPARE(read_all(dir.filePath(QStringLiteral("made.txt"))), r.file);
        }
    }

    // Modes are octal and picked to differ from what a fresh file usually gets, apart from the
    // last row, which is about the owner.
    void save_keeps_mode_and_owner_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("other_owner");
        QTest::newRow("private file") << 0600 << false;
        QTest::newRow("group may write") << 0664 << false;
        QTest::newRow("executable, odd") << 0751 << false;
        QTest::newRow("set-group-ID") << 02644 << false;
        QTest::newRow("someone else's file") << 0644 << true;
    }
    void save_keeps_mode_and_owner()
    {
        QFETCH(int, mode);
        QFETCH(bool, other_owner);
        // The row uses bare numeric IDs, which need not belong to any account on the machine.
        if (other_owner && geteuid() != 0)
            QSKIP("only root may give a file to someone else");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_all(path, "old\r\n"));
        const std::string p = nonregular_files::local(path);
        // Set explicitly, because the mode of a newly written file depends on the umask of whoever
        // runs the test.
        QCOMPARE(::chmod(p.c_str(), static_cast<mode_t>(mode)), 0);
        if (other_owner)
            QCOMPARE(::chown(p.c_str(), 4321, 8765), 0);
        struct stat before {};
        QCOMPARE(::stat(p.c_str(), &before), 0);

        const recording r(5000);
        scripted_job job;
        const dso::file_error e = dso::save_wave_file(p, r.head, r.log.snapshot(), job);
        QVERIFY2(!e, qPrintable(QString::number(int(e.fault))));
        struct stat after {};
        QCOMPARE(::stat(p.c_str(), &after), 0);
        QCOMPARE(read_all(path), r.file);
        QVERIFY(after.st_ino != before.st_ino);  // a new file renamed over the old one
        // 07777 takes in the set-ID and sticky bits. With 0777 the row 02644 would compare as 0644
        // and the loss of its set-group-ID bit would pass.
        QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        // The old name alone remains: the stage became rec.txt and nothing else was left in the
        // folder.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("rec.txt")});
    }

    // The expected mode is 0666 with the mask's bits taken away: 022 leaves 0644, 077 leaves 0600
    // and 002 leaves 0664. A new file that kept some fixed private mode would fail the first and
    // the last row.
    void new_file_takes_the_umask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("077") << 077 << 0600;
        QTest::newRow("002") << 002 << 0664;
    }
    void new_file_takes_the_umask()
    {
        QFETCH(int, mask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string p = nonregular_files::local(dir.filePath(QStringLiteral("new.txt")));
        const recording r(100);
        scripted_job job;
        // The umask belongs to the whole process. It is put back before the first check, since a
        // failing check leaves the function at once and would carry the mask into later tests.
        const mode_t old_mask = ::umask(static_cast<mode_t>(mask));
        const dso::file_error e = dso::save_wave_file(p, r.head, r.log.snapshot(), job);
        ::umask(old_mask);
        QVERIFY(!e);
        struct stat st {};
        QCOMPARE(::stat(p.c_str(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
    }

    void save_writes_through_symlinks_data()
    {
        QTest::addColumn<QStringList>("chain");  // link names, each pointing at the next; the last at the file
        QTest::addColumn<bool>("absolute");
        QTest::newRow("relative link") << QStringList{"link.txt"} << false;
        QTest::newRow("absolute link") << QStringList{"link.txt"} << true;
        QTest::newRow("chain of three") << QStringList{"a.txt", "b.txt", "c.txt"} << false;
        QTest::newRow("into a subfolder") << QStringList{"link.txt"} << false;
    }
    void save_writes_through_symlinks()
    {
        QFETCH(QStringList, chain);
        QFETCH(bool, absolute);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The row is recognised by its tag, so the tag and this text must change together;
        // otherwise the row would silently repeat the plain relative link.
        const bool sub = QTest::currentDataTag() == QLatin1String("into a subfolder");
        const QString target_rel = sub ? QStringLiteral("data/rec.txt") : QStringLiteral("rec.txt");
        if (sub)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("data")));
        const QString target = dir.filePath(target_rel);
        QVERIFY(write_all(target, "old\r\n"));
        // Differs from the 0644 a new file gets under the common umask 022, so the permission
        // check below can tell a kept mode from a default one.
        QCOMPARE(::chmod(nonregular_files::local(target).c_str(), 0640), 0);
        QString next = target_rel;
        // Builds the chain from its end. For a, b, c: c.txt points at rec.txt, then b.txt at
        // c.txt, then a.txt at b.txt, and the save is given a.txt. The index is signed, so the
        // loop ends after 0.
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            // A relative link counts from the folder it lies in, not from the working directory. A
            // save that took the link's text as a path of its own would write somewhere else.
            const std::string to = absolute ? nonregular_files::local(dir.filePath(next)) : nonregular_files::local(next);
            QCOMPARE(::symlink(to.c_str(), nonregular_files::local(dir.filePath(chain[i])).c_str()), 0);
            next = chain[i];
        }
        const recording r(3000);
        scripted_job job;
        const dso::file_error e = dso::save_wave_file(nonregular_files::local(dir.filePath(chain.front())), r.head, r.log.snapshot(), job);
        QVERIFY2(!e, qPrintable(QString::number(int(e.fault))));
        for (const QString& l : chain)
            QCOMPARE(type_of(dir.filePath(l)), mode_t(S_IFLNK));
        QCOMPARE(read_all(target), r.file);
        // 0640 in Qt's terms. The User flags speak for the user running the test, who owns the
        // file here, so they repeat the Owner flags.
        QCOMPARE(QFile::permissions(target),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
                     QFileDevice::ReadGroup);
        QCOMPARE(entries(QFileInfo(target).path()).filter(QStringLiteral(".rec.txt")), QStringList());
    }

    // A cancel at any step: the old file as it was, and nothing left beside it.
    void cancelled_save_keeps_the_old_file_data()
    {
        // Steps for the five-piece recording: index 0 before the first byte, 1 to 5 after each
        // piece, 6 with everything written but not yet renamed.
        QTest::addColumn<int>("stop_at");
        QTest::addColumn<bool>("old_file");
        QTest::newRow("before the first byte") << 0 << true;
        QTest::newRow("after the first piece") << 1 << true;
        QTest::newRow("half way") << 3 << true;
        QTest::newRow("all written, before the rename") << 6 << true;
        QTest::newRow("new file, half way") << 3 << false;
    }
    void cancelled_save_keeps_the_old_file()
    {
        QFETCH(int, stop_at);
        QFETCH(bool, old_file);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        const QByteArray old_bytes = QByteArray("the recording of yesterday\r\n").repeated(100);
        if (old_file)
            QVERIFY(write_all(path, old_bytes));
        const QStringList before = entries(dir.path());
        const recording r(5u << 20);  // about 4.6 MB: five pieces, then the rename
        scripted_job job;
        job.stop_at = stop_at;
        const dso::file_error e = dso::save_wave_file(nonregular_files::local(path), r.head, r.log.snapshot(), job);
        QCOMPARE(int(e.fault), int(dso::file_fault::cancelled));
        // Without an old file there is nothing to have kept, so the flag must be false in the last
        // row.
        QCOMPARE(e.old_file_kept, old_file);
        // No further step may follow the one that said stop: with stop_at = 3 exactly 4 calls are
        // seen.
        QCOMPARE(static_cast<int>(job.seen.size()), stop_at + 1);
        QCOMPARE(entries(dir.path()), before);
        if (old_file)
            QCOMPARE(read_all(path), old_bytes);

        // Not cancelled, the same save goes through, reporting every piece up to the whole.
        scripted_job all;
        QVERIFY(!dso::save_wave_file(nonregular_files::local(path), r.head, r.log.snapshot(), all));
        QCOMPARE(read_all(path), r.file);
        // One step before the first byte, five pieces and one before the rename. A change of piece
        // size or of the recording's length changes this number and the stop_at values in the
        // table.
        QCOMPARE(static_cast<int>(all.seen.size()), 7);
        QCOMPARE(all.seen.back(), std::make_pair(std::uint64_t(r.file.size()), std::uint64_t(r.file.size())));
        // Equal neighbours are allowed: the step after the last piece and the one before the
        // rename both stand at the full size.
        for (std::size_t i = 1; i < all.seen.size(); ++i)
            QVERIFY(all.seen[i].first >= all.seen[i - 1].first);
    }

    // A save killed in its middle (SIGKILL, which nothing can catch): with an unnamed stage the
    // folder holds exactly what it held; with a named one (file systems without O_TMPFILE) the
    // stage stays, and the next save into the folder removes it once its writer is gone, but
    // not while that writer lives.
    void killed_save_leaves_nothing_behind_data()
    {
        QTest::addColumn<dso::save_stage>("how");
        QTest::addColumn<bool>("old_file");
        QTest::addColumn<bool>("hard_link");
        // These rows expect the folder to be exactly as before, so the temporary folder has to be
        // on a file system that supports O_TMPFILE.
        const auto unnamed = dso::save_stage::unnamed_if_possible;
        const auto named = dso::save_stage::named;
        QTest::newRow("over a file") << unnamed << true << false;
        QTest::newRow("a new file") << unnamed << false << false;
        QTest::newRow("over a hard-linked file") << unnamed << true << true;
        QTest::newRow("named stage, over a file") << named << true << false;
        QTest::newRow("named stage, a new file") << named << false << false;
        QTest::newRow("named stage, over a hard-linked file") << named << true << true;
    }
    void killed_save_leaves_nothing_behind()
    {
        QFETCH(dso::save_stage, how);
        QFETCH(bool, old_file);
        QFETCH(bool, hard_link);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        // A bystander: clearing away leftovers must not touch a file that is no stage.
        QVERIFY(write_all(dir.filePath(QStringLiteral("other.txt")), "another file\r\n"));
        if (old_file)
            QVERIFY(write_all(path, QByteArray("the recording of yesterday\r\n").repeated(1000)));
        if (hard_link)
            QVERIFY(::link(nonregular_files::local(path).c_str(), nonregular_files::local(dir.filePath(QStringLiteral("h2.txt"))).c_str()) == 0);
        const QMap<QString, QByteArray> before = folder(dir.path());
        const recording r(24u << 20);  // a long recording: 24 pieces

        {
            // This writer stays alive, paused, until the end of the block. Both later saves run
            // beside it and must spare its stage.
            stopped_save first(nonregular_files::local(path), r, how);
            QVERIFY(first.stopped());
            // Another save meanwhile leaves the stage of a writer that lives alone.
            stopped_save second(nonregular_files::local(path), r, how);
            QVERIFY(second.stopped());
            // From here two named stages lie in the folder, one of a dead writer and one of a
            // living one, which is the case the next save has to tell apart.
            second.kill();
            if (how == dso::save_stage::named)
                QCOMPARE(entries(dir.path()).filter(QStringLiteral(".dso-save-")).size(), 2);
            scripted_job cancel;
            // Stopped at its very first step, before writing anything, this save must still clear
            // away the dead writer's stage and leave none of its own, bringing the count from 2 to
            // 1.
            cancel.stop_at = 0;
            QCOMPARE(int(dso::save_wave_file(nonregular_files::local(path), r.head, r.log.snapshot(), cancel, how).fault),
                     int(dso::file_fault::cancelled));
            if (how == dso::save_stage::named)
                QCOMPARE(entries(dir.path()).filter(QStringLiteral(".dso-save-")).size(), 1);  // the living one's
            first.kill();
        }
        const QMap<QString, QByteArray> after = folder(dir.path());
        if (how == dso::save_stage::unnamed_if_possible) {
            QCOMPARE(after, before);
        } else {
            // The one extra entry is the first writer's stage: it was killed with no save after it
            // to clean up. The loop then checks that each earlier file still has its old contents.
            QCOMPARE(after.size(), before.size() + 1);
            for (auto i = before.begin(); i != before.end(); ++i)
                QCOMPARE(after.value(i.key()), i.value());
        }
        // The kill came before the shared file was replaced or split: both names still lead to one
        // file.
        if (hard_link)
            QCOMPARE(links_of(path), nlink_t(2));

        // The next save finds the leftover of the writer that is gone and removes it.
        scripted_job job;
        QVERIFY(!dso::save_wave_file(nonregular_files::local(path), r.head, r.log.snapshot(), job, how));
        // The full folder is compared, so this one check covers the new contents, the untouched
        // other.txt and the removed stage. A second name must show the new recording too.
        QMap<QString, QByteArray> expected = before;
        expected.insert(QStringLiteral("rec.txt"), r.file);
        if (hard_link)
            expected.insert(QStringLiteral("h2.txt"), r.file);
        QCOMPARE(folder(dir.path()), expected);
    }

    // A target with a second name keeps it: both names see the new contents, the link count
    // stays 2, and a save that fails leaves both as they were.
    void save_keeps_hard_links_data()
    {
        QTest::addColumn<dso::save_stage>("how");
        QTest::addColumn<bool>("past_the_size_limit");
        QTest::newRow("unnamed stage") << dso::save_stage::unnamed_if_possible << false;
        QTest::newRow("named stage") << dso::save_stage::named << false;
        QTest::newRow("unnamed stage, past ulimit -f") << dso::save_stage::unnamed_if_possible << true;
        QTest::newRow("named stage, past ulimit -f") << dso::save_stage::named << true;
    }
    void save_keeps_hard_links()
    {
        QFETCH(dso::save_stage, how);
        QFETCH(bool, past_the_size_limit);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The second name lies in another folder, so listing the target's own folder would not
        // reveal it. Only the link count tells.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
        const QString h1 = dir.filePath(QStringLiteral("h1.txt"));
        const QString h2 = dir.filePath(QStringLiteral("elsewhere/h2.txt"));
        // 100,000 bytes against some 10,000 short values in the new file. If the rewrite did not
        // cut the file to its new length, old lines would remain at the end.
        const QByteArray old_bytes = QByteArray("old\r\n").repeated(20000);  // longer than the new file
        QVERIFY(write_all(h1, old_bytes));
        QCOMPARE(::chmod(nonregular_files::local(h1).c_str(), 0640), 0);
        QCOMPARE(::link(nonregular_files::local(h1).c_str(), nonregular_files::local(h2).c_str()), 0);
        struct stat before {};
        QCOMPARE(::stat(nonregular_files::local(h1).c_str(), &before), 0);

        // The larger recording holds 786,432 values and comes to well over the 1 MiB limit set
        // below, so the save must fail partway.
        const recording r(past_the_size_limit ? (3u << 20) : 40000);
        dso::file_error e;
        {
            // Lives only as long as the save, so the checks below run without it.
            std::optional<nonregular_files::file_size_limit> limit;
            if (past_the_size_limit)
                limit.emplace(1u << 20);
            scripted_job job;
            e = dso::save_wave_file(nonregular_files::local(h1), r.head, r.log.snapshot(), job, how);
        }
        // On failure both names must hold the old text in full. A save writing straight into the
        // shared file would have destroyed its 100,000 bytes long before reaching the limit.
        const QByteArray expected = past_the_size_limit ? old_bytes : r.file;
        if (past_the_size_limit) {
            QCOMPARE(int(e.fault), int(dso::file_fault::write_failed));
            QCOMPARE(e.sys_errno, EFBIG);
            QVERIFY(e.old_file_kept);
        } else {
            QVERIFY2(!e, qPrintable(QString::number(int(e.fault))));
        }
        QCOMPARE(read_all(h1), expected);
        QCOMPARE(read_all(h2), expected);
        struct stat after {};
        QCOMPARE(::stat(nonregular_files::local(h1).c_str(), &after), 0);
        // The opposite of a save over a file with one name: here the inode must stay. A rename
        // would give h1 a new file with a link count of 1 and leave h2 with the old contents.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
        QCOMPARE(after.st_mode & 07777, mode_t(0640));
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("elsewhere"), QStringLiteral("h1.txt")}));
        QCOMPARE(entries(dir.filePath(QStringLiteral("elsewhere"))), QStringList{QStringLiteral("h2.txt")});
    }

    // Bytes that are no UTF-8 in a file's name reach the file system as they are.
    void names_are_bytes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Put together as a std::string and never turned into a QString: these bytes are not valid
        // UTF-8, and decoding them would lose them.
        const std::string path = nonregular_files::local(dir.path()) + "/rec\xb2\xa8\xd0\xce.txt";  // GBK
        const recording r(1000);
        scripted_job job;
        QVERIFY(!dso::save_wave_file(path, r.head, r.log.snapshot(), job));
        struct stat st {};
        QCOMPARE(::stat(path.c_str(), &st), 0);
        const dso::wave_file_load l = dso::load_wave_file(path, job);
        // Two separate results: `io` tells whether the file could be read, `wave` whether its
        // contents made a recording.
        QVERIFY(!l.io);
        QVERIFY(l.wave);
        QCOMPARE(l.wave.data->total_samples, std::uint64_t(r.values));
        QCOMPARE(::unlink(path.c_str()), 0);  // QTemporaryDir goes by Qt's names: it would miss it
    }

    void cancelled_load_data()
    {
        QTest::addColumn<int>("stop_at");
        QTest::newRow("before the first read") << 0;
        QTest::newRow("after the first piece") << 1;
        QTest::newRow("at the last piece") << 5;
    }
    void cancelled_load()
    {
        QFETCH(int, stop_at);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        const recording r(5u << 20);
        QVERIFY(write_all(path, r.file));
        scripted_job job;
        job.stop_at = stop_at;
        const dso::wave_file_load l = dso::load_wave_file(nonregular_files::local(path), job);
        QCOMPARE(int(l.io.fault), int(dso::file_fault::cancelled));
        // Even a cancel at the last piece must not hand out a recording, neither whole nor in
        // part.
        QVERIFY(!l.wave);
        QCOMPARE(static_cast<int>(job.seen.size()), stop_at + 1);

        scripted_job all;
        const dso::wave_file_load whole = dso::load_wave_file(nonregular_files::local(path), all);
        QVERIFY(!whole.io);
        QVERIFY(whole.wave);
        QCOMPARE(whole.wave.data->total_samples, std::uint64_t(r.values));
        // Without a cancel the last report reaches the file's full size, so a progress display
        // ends at its total.
        QCOMPARE(all.seen.back().first, std::uint64_t(r.file.size()));
    }

    // Past the terminator nothing is read: a file with a huge (sparse) tail loads after one piece.
    void load_stops_at_the_terminator()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_all(path, wave_cases::worked_example));
        // Growing the file adds zero bytes after the terminator without using disk space, up to 64
        // MiB in all.
        QVERIFY(QFile::resize(path, qint64{64} << 20));
        scripted_job job;
        const dso::wave_file_load l = dso::load_wave_file(nonregular_files::local(path), job);
        QVERIFY(l.wave);
        QCOMPARE(l.wave.data->samples, (std::vector<float>{128, 130, 127, 125}));
        // One step before reading and one after the first piece of 1 MiB. Reading all 64 MiB at
        // that rate would have taken 65.
        QCOMPARE(job.seen.size(), std::size_t(2));
        QCOMPARE(job.seen.back().first, std::uint64_t(1) << 20);
    }

    // Nor is a file of junk read to its end once its first item cannot be a number: a (sparse)
    // file of zero bytes is refused after one piece.
    void junk_is_refused_after_one_piece()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("zeros.txt"));
        // Creates the empty file first, because QFile::resize needs an existing one.
        QVERIFY(write_all(path, QByteArray()));
        QVERIFY(QFile::resize(path, qint64{64} << 20));
        scripted_job job;
        const dso::wave_file_load l = dso::load_wave_file(nonregular_files::local(path), job);
        QVERIFY(!l.io);
        QCOMPARE(int(l.wave.error.fault), int(dso::wave_fault::not_number));
        QCOMPARE(l.wave.error.line, 1LL);
        QCOMPARE(job.seen.size(), std::size_t(2));
    }

    // The limit of ulimit -f: the write fails with EFBIG, the program lives on, the old file stays.
    void save_past_the_file_size_limit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        const QByteArray old_bytes("old\r\n");
        QVERIFY(write_all(path, old_bytes));
        const recording r(3u << 20);
        dso::file_error e;
        {
            // Much less than the first piece of about 1 MiB, so the save runs into the limit at
            // once.
            const nonregular_files::file_size_limit limit(64 * 1024);
            // If the limit had not taken hold, the save would succeed and the failure below would
            // point at the wrong cause.
            QVERIFY(limit.ok());
            scripted_job job;
            e = dso::save_wave_file(nonregular_files::local(path), r.head, r.log.snapshot(), job);
        }
        QCOMPARE(int(e.fault), int(dso::file_fault::write_failed));
        // Crossing this limit also raises SIGXFSZ, which by default ends the process. Getting as
        // far as this check shows that the save came back with an error instead.
        QCOMPARE(e.sys_errno, EFBIG);
        QVERIFY(e.old_file_kept);
        QCOMPARE(read_all(path), old_bytes);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("rec.txt")});
    }

    // Renaming over a file needs write permission on the folder only, so a save by rename would
    // replace a 0444 file without complaint. The refusal must come from looking at the file's own
    // permissions.
    void read_only_file_is_not_replaced()
    {
        if (geteuid() == 0)
            QSKIP("root may write any file");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_all(path, "old\r\n"));
        QCOMPARE(::chmod(nonregular_files::local(path).c_str(), 0444), 0);
        const recording r(100);
        scripted_job job;
        const dso::file_error e = dso::save_wave_file(nonregular_files::local(path), r.head, r.log.snapshot(), job);
        QCOMPARE(int(e.fault), int(dso::file_fault::read_only));
        QVERIFY(e.old_file_kept);
        QCOMPARE(read_all(path), QByteArray("old\r\n"));
    }
};

// Runs the tests without an application object: they work on files and processes and need neither
// a window nor an event loop.
QTEST_APPLESS_MAIN(tst_file_io)
#include "tst_file_io.moc"
