// SPDX-License-Identifier: MIT
#include "file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace dso {

namespace {

// Reads and writes go in pieces of this size: large enough that a syscall costs nothing beside
// the bytes, small enough that progress and a cancel are seen a few hundred times a second.
constexpr std::size_t piece_bytes = std::size_t{1} << 20;

// Symlinks followed in a row before the save calls it a loop, as the kernel does (MAXSYMLINKS).
constexpr int max_symlinks = 40;

file_fault kind_of(mode_t m)
{
    if (S_ISREG(m))
        return file_fault::none;
    if (S_ISDIR(m))
        return file_fault::folder;
    if (S_ISFIFO(m))
        return file_fault::fifo;
    if (S_ISCHR(m))
        return file_fault::char_device;
    if (S_ISBLK(m))
        return file_fault::block_device;
    if (S_ISSOCK(m))
        return file_fault::socket;
    return file_fault::not_regular;
}

// The folder a path names its file in ("." for a bare name), and the file's own name.
std::string folder_of(const std::string& p)
{
    const std::filesystem::path folder = std::filesystem::path(p).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

std::string name_of(const std::string& p)
{
    return std::filesystem::path(p).filename().string();
}

// The first folder on the way to `p` that is something else, for a message that names it.
std::string first_non_folder(const std::string& p)
{
    for (auto k = p.find('/', 1); k != std::string::npos; k = p.find('/', k + 1)) {
        const std::string prefix = p.substr(0, k);
        struct stat s {};
        if (::stat(prefix.c_str(), &s) == 0 && !S_ISDIR(s.st_mode))
            return prefix;
    }
    return folder_of(p);
}

// What a failed stat, lstat or open of `p` means.
file_error path_error(int e, const std::string& p, file_fault otherwise)
{
    file_error err;
    switch (e) {
    case ENOENT:
        err.fault = file_fault::not_found;
        break;
    case ENOTDIR:
        err.fault = file_fault::not_a_folder;
        err.path = first_non_folder(p);
        break;
    case ELOOP:
        err.fault = file_fault::symlink_loop;
        break;
    case ENAMETOOLONG:
        err.fault = file_fault::name_too_long;
        break;
    case EACCES:
    case EPERM:
        err.fault = file_fault::no_permission;
        break;
    case EROFS:
        err.fault = file_fault::read_only_fs;
        break;
    default:
        err.fault = otherwise;
        err.sys_errno = e;
        break;
    }
    return err;
}

bool read_link(const std::string& p, std::string& out, int& e)
{
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0) {
            e = errno;
            return false;
        }
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            out = std::move(buf);
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

class fd_closer {
public:
    explicit fd_closer(int fd = -1) : fd_(fd) {}
    ~fd_closer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    fd_closer(const fd_closer&) = delete;
    fd_closer& operator=(const fd_closer&) = delete;

    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now, for what the close reports (a network file system reports a write's fault here).
    int close()
    {
        const int r = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// A name no other save picks at the same moment; a clash is retried anyway (O_EXCL).
std::string unique_suffix()
{
    static std::atomic<unsigned> counter{0};
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    std::uint64_t x = static_cast<std::uint64_t>(t.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
                      (std::uint64_t{counter.fetch_add(1)} * 0x9E3779B97F4A7C15ull);
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 8; ++i) {
        s.push_back(digits[x % 36]);
        x /= 36;
    }
    return s;
}

// Writes in pieces, coalescing small ones; large pieces go out straight from their storage.
class stream_writer {
public:
    stream_writer(int fd, job_control& job, std::uint64_t total)
        : fd_(fd), job_(job), total_(total), buf_(new char[piece_bytes])
    {
    }

    bool put(std::string_view s)
    {
        while (!s.empty()) {
            if (used_ == 0 && s.size() >= piece_bytes) {
                if (!write_out(s.substr(0, piece_bytes)))
                    return false;
                s.remove_prefix(piece_bytes);
                continue;
            }
            const std::size_t n = std::min(s.size(), piece_bytes - used_);
            std::memcpy(buf_.get() + used_, s.data(), n);
            used_ += n;
            s.remove_prefix(n);
            if (used_ == piece_bytes && !flush())
                return false;
        }
        return true;
    }

    bool flush()
    {
        if (used_ > 0 && !write_out(std::string_view(buf_.get(), used_)))
            return false;
        used_ = 0;
        return true;
    }

    int error() const { return error_; }
    bool cancelled() const { return cancelled_; }

private:
    bool write_out(std::string_view s)
    {
        while (!s.empty()) {
            // A short write means the disk or the file-size limit is reached; the next one says why.
            const ssize_t n = ::write(fd_, s.data(), s.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error_ = errno;
                return false;
            }
            if (n == 0) {
                error_ = EIO;
                return false;
            }
            s.remove_prefix(static_cast<std::size_t>(n));
            done_ += static_cast<std::uint64_t>(n);
        }
        if (!job_.step(done_, total_)) {
            cancelled_ = true;
            return false;
        }
        return true;
    }

    int fd_;
    job_control& job_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0;
    int error_ = 0;
    bool cancelled_ = false;
};

} // namespace

void ignore_file_size_signal()
{
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

wave_file_load load_wave_file(const std::string& path, job_control& job)
{
    wave_file_load out;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        out.io = path_error(errno, path, file_fault::read_failed);
        struct stat ls {};
        std::string link;
        int e = 0;
        if (out.io.fault == file_fault::not_found && ::lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode) &&
            read_link(path, link, e))
            out.io = {file_fault::dangling_link, 0, link, false};
        return out;
    }
    if (const file_fault k = kind_of(st.st_mode); k != file_fault::none) {
        out.io.fault = k;
        return out;
    }
    // Non-blocking, so that should a FIFO be put there after the look, the open still returns.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.io = path_error(errno, path, file_fault::read_failed);
        return out;
    }
    const fd_closer closer(fd);
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        out.io = {file_fault::read_failed, errno, {}, false};
        return out;
    }
    if (!S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        out.io.fault = file_fault::changed;
        return out;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto size = static_cast<std::uint64_t>(now.st_size);
    if (!job.step(0, size)) {
        out.io.fault = file_fault::cancelled;
        return out;
    }
    const std::unique_ptr<char[]> buf(new char[piece_bytes]);
    wave_reader reader;
    std::uint64_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.get(), piece_bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.io = {file_fault::read_failed, errno, {}, false};
            return out;
        }
        if (n == 0)
            break;
        done += static_cast<std::uint64_t>(n);
        const bool more = reader.feed(std::string_view(buf.get(), static_cast<std::size_t>(n)));
        if (!job.step(done, std::max(done, size))) {
            out.io.fault = file_fault::cancelled;
            return out;
        }
        if (!more)
            break;  // the verdict is in: the rest of the file is never read
    }
    out.wave = reader.finish();
    return out;
}

namespace {

// What a save writes to: the file a chain of symlinks ends at, and what stands there now.
struct save_target {
    std::string path;
    std::string dir;
    bool exists = false;
    struct stat st {};
};

// Follows symlinks to the file to write, even where that is not there yet, and refuses what may
// not be replaced or written.
file_error resolve_target(const std::string& path, save_target& t)
{
    t.path = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(t.path.c_str(), &t.st) == 0) {
            if (!S_ISLNK(t.st.st_mode)) {
                t.exists = true;
                break;
            }
            if (hops == max_symlinks)
                return {file_fault::symlink_loop, 0, {}, false};
            std::string link;
            int e = 0;
            if (!read_link(t.path, link, e))
                return path_error(e, t.path, file_fault::write_failed);
            t.path = !link.empty() && link.front() == '/' ? link : folder_of(t.path) + "/" + link;
            continue;
        }
        if (errno != ENOENT)
            return path_error(errno, t.path, file_fault::write_failed);
        const std::string dir = folder_of(t.path);
        struct stat ds {};
        if (::stat(dir.c_str(), &ds) != 0) {
            file_error err = path_error(errno, dir, file_fault::write_failed);
            if (err.fault == file_fault::not_found) {
                err.fault = file_fault::folder_missing;
                err.path = dir;
            }
            return err;
        }
        if (!S_ISDIR(ds.st_mode))
            return {file_fault::not_a_folder, 0, dir, false};
        break;
    }
    t.dir = folder_of(t.path);
    if (t.exists) {
        // A special file is never replaced by a regular one.
        if (const file_fault k = kind_of(t.st.st_mode); k != file_fault::none)
            return {k, 0, {}, false};
        if (::access(t.path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            return {errno == EROFS ? file_fault::read_only_fs : file_fault::read_only, 0, {}, true};
    }
    return {};
}

// A named stage reads ".<target name>.dso-save-<host>-<pid>-<8 letters>": the host and the
// writer's process id tell the next save into the folder whether its writer is gone.
constexpr std::string_view stage_mark = ".dso-save-";

std::string host_tag()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char* c = name; *c; ++c)
        h = (h ^ static_cast<unsigned char>(*c)) * 16777619u;
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 7; i >= 0; --i)
        s.push_back(hex[(h >> (4 * i)) & 0xF]);
    return s;
}

std::string stage_name(const save_target& t)
{
    return t.dir + "/." + name_of(t.path).substr(0, 200) + std::string(stage_mark) + host_tag() + "-" +
           std::to_string(::getpid()) + "-" + unique_suffix();
}

// The writer of a stage of ours named `name`, or 0 where the name is none of ours.
pid_t stage_writer(std::string_view name, std::string_view host)
{
    const auto at = name.rfind(stage_mark);
    if (name.empty() || name.front() != '.' || at == std::string_view::npos)
        return 0;
    std::string_view rest = name.substr(at + stage_mark.size());
    if (rest.size() < host.size() + 1 || rest.substr(0, host.size()) != host || rest[host.size()] != '-')
        return 0;
    rest.remove_prefix(host.size() + 1);
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 8)
        return 0;
    pid_t pid = 0;
    for (const char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 100'000'000)
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the stages of this user's saves on this host whose writer is gone: what a save
// killed where the folder's file system has no unnamed files left behind. A living process
// that has the same number keeps its stage; nothing else in the folder is touched.
void remove_stale_stages(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const std::string host = host_tag();
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = stage_writer(e->d_name, host);
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

// The new contents while they are written, in the target's folder. Unnamed (O_TMPFILE) where
// the file system has that, so nothing of it is left whatever ends the program; otherwise a
// named file, removed when the save ends, or by a later save where the program was killed.
struct stage_file {
    fd_closer fd;
    std::string name;  // empty while unnamed

    stage_file() = default;
    stage_file(const stage_file&) = delete;
    stage_file& operator=(const stage_file&) = delete;
    ~stage_file()
    {
        if (!name.empty())
            ::unlink(name.c_str());
    }

    // What the kernel calls the open file, to give an unnamed one a name.
    std::string proc_path() const { return "/proc/self/fd/" + std::to_string(fd.get()); }
};

// The stage is private while it is written; it gets the old file's mode at the end, or, for a
// file that is new, what the umask (or the folder's default ACL) gives from the start.
file_error open_stage(const save_target& t, save_stage how, stage_file& stage)
{
    remove_stale_stages(t.dir);
    const mode_t mode = t.exists ? 0600 : 0666;
    if (how == save_stage::unnamed_if_possible) {
        stage.fd.reset(::open(t.dir.c_str(), O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, mode));
        if (stage.fd.get() >= 0) {
            // Naming it takes /proc (a chroot may have none): without it, a named stage.
            if (::access(stage.proc_path().c_str(), F_OK) == 0)
                return {};
            stage.fd.reset(-1);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            file_error err = path_error(errno, t.dir, file_fault::write_failed);
            err.old_file_kept = t.exists;
            return err;
        }
    }
    for (int attempt = 0; attempt < 100 && stage.fd.get() < 0; ++attempt) {
        stage.name = stage_name(t);
        stage.fd.reset(::open(stage.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
        if (stage.fd.get() < 0 && errno != EEXIST)
            break;
    }
    if (stage.fd.get() < 0) {
        file_error err = path_error(errno, stage.name, file_fault::write_failed);
        err.old_file_kept = t.exists;
        stage.name.clear();
        return err;
    }
    return {};
}

// Streams the head, every piece of the log and the tail into `fd`, then to the disk: delayed
// write errors (a full disk on some file systems, I/O errors) surface here, while the old file
// is still in place.
file_fault write_contents(int fd, std::string_view head, const log_snapshot& log, job_control& job, int& error)
{
    const std::uint64_t total = head.size() + log.size() + wave_file_tail.size();
    if (!job.step(0, total))
        return file_fault::cancelled;
    stream_writer w(fd, job, total);
    bool ok = w.put(head);
    if (ok)
        log.for_each_piece([&](std::string_view piece) { return ok = w.put(piece); });
    ok = ok && w.put(wave_file_tail) && w.flush();
    error = w.error();
    if (w.cancelled())
        return file_fault::cancelled;
    if (!ok)
        return file_fault::write_failed;
    if (::fsync(fd) != 0) {
        error = errno;
        return file_fault::write_failed;
    }
    if (!job.step(total, total))
        return file_fault::cancelled;
    return file_fault::none;
}

// Owner first: a change of owner clears the set-user-ID and set-group-ID bits. Where neither
// owner nor group may be given, the file stays the saver's own, as any it makes.
void apply_owner_and_mode(int fd, const struct stat& old)
{
    [[maybe_unused]] const bool owner_kept =
        ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    [[maybe_unused]] const bool mode_kept = ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Gives the complete stage the target's name in one step, replacing what stood there.
int publish(const save_target& t, stage_file& stage)
{
    if (stage.name.empty()) {
        // A new file is linked straight to its name; over an old one, the link gets a stage's
        // name first (one a later save recognises) and is renamed over it.
        if (!t.exists && ::linkat(AT_FDCWD, stage.proc_path().c_str(), AT_FDCWD, t.path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        for (int attempt = 0; attempt < 100 && stage.name.empty(); ++attempt) {
            const std::string name = stage_name(t);
            if (::linkat(AT_FDCWD, stage.proc_path().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                stage.name = name;
            else if (errno != EEXIST)
                return errno;
        }
    }
    if (stage.fd.close() != 0)
        return errno;
    if (::rename(stage.name.c_str(), t.path.c_str()) != 0)
        return errno;
    stage.name.clear();
    return 0;
}

// Where the target has other names (hard links), they all keep seeing it: the complete stage is
// copied into the target itself, as careful editors do. Its room on disk is taken first, so a
// full disk still finds the old contents whole; after that only an I/O error or a kill in the
// middle of the copy can leave the file part old, part new. No cancel is taken while it runs.
file_error copy_into_target(const save_target& t, const stage_file& stage, std::uint64_t size)
{
    const fd_closer out(::open(t.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (out.get() < 0)
        return {file_fault::write_failed, errno, {}, true};
    struct stat now {};
    if (::fstat(out.get(), &now) != 0 || now.st_dev != t.st.st_dev || now.st_ino != t.st.st_ino)
        return {file_fault::changed, 0, {}, true};
    if (size > 0 && ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return {file_fault::write_failed, errno, {}, true};
    const std::unique_ptr<char[]> buf(new char[piece_bytes]);
    for (std::uint64_t at = 0; at < size;) {
        const ssize_t n = ::pread(stage.fd.get(), buf.get(), std::min<std::uint64_t>(piece_bytes, size - at),
                                  static_cast<off_t>(at));
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return {file_fault::write_failed, n < 0 ? errno : EIO, {}, at == 0};
        }
        for (ssize_t put = 0; put < n;) {
            const ssize_t m = ::pwrite(out.get(), buf.get() + put, static_cast<std::size_t>(n - put),
                                       static_cast<off_t>(at) + put);
            if (m <= 0) {
                if (m < 0 && errno == EINTR)
                    continue;
                return {file_fault::write_failed, m < 0 ? errno : EIO, {}, false};
            }
            put += m;
        }
        at += static_cast<std::uint64_t>(n);
    }
    if (::ftruncate(out.get(), static_cast<off_t>(size)) != 0 || ::fsync(out.get()) != 0)
        return {file_fault::write_failed, errno, {}, false};
    return {};
}

// The new name itself on disk, so a crash right after the save finds the new file.
void sync_folder(const std::string& dir)
{
    if (const fd_closer dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd.get() >= 0)
        (void)::fsync(dfd.get());
}

} // namespace

file_error save_wave_file(const std::string& path, std::string_view head, const log_snapshot& log, job_control& job,
                          save_stage how)
{
    ignore_file_size_signal();
    save_target target;
    if (file_error e = resolve_target(path, target))
        return e;
    stage_file stage;
    if (file_error e = open_stage(target, how, stage))
        return e;
    int error = 0;
    if (const file_fault f = write_contents(stage.fd.get(), head, log, job, error); f != file_fault::none)
        return {f, error, {}, target.exists};
    if (target.exists && target.st.st_nlink > 1)
        return copy_into_target(target, stage, head.size() + log.size() + wave_file_tail.size());
    if (target.exists)
        apply_owner_and_mode(stage.fd.get(), target.st);
    if (const int e = publish(target, stage); e != 0)
        return {file_fault::write_failed, e, {}, target.exists};
    sync_folder(target.dir);
    return {};
}
} // namespace dso
