// SPDX-License-Identifier: MIT
#include "file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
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

std::string folder_of(const std::string& p)
{
    const auto k = p.rfind('/');
    if (k == std::string::npos)
        return ".";
    return k == 0 ? std::string("/") : p.substr(0, k);
}

std::string name_of(const std::string& p)
{
    const auto k = p.rfind('/');
    return k == std::string::npos ? p : p.substr(k + 1);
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
    explicit fd_closer(int fd) : fd_(fd) {}
    ~fd_closer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    fd_closer(const fd_closer&) = delete;
    fd_closer& operator=(const fd_closer&) = delete;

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

file_error save_wave_file(const std::string& path, std::string_view head, const log_snapshot& log, job_control& job)
{
    ignore_file_size_signal();

    // The file to write: a symlink is followed to what it names, even where that is not there yet.
    std::string target = path;
    struct stat st {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(target.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                exists = true;
                break;
            }
            if (hops == max_symlinks)
                return {file_fault::symlink_loop, 0, {}, false};
            std::string link;
            int e = 0;
            if (!read_link(target, link, e))
                return path_error(e, target, file_fault::write_failed);
            target = !link.empty() && link.front() == '/' ? link : folder_of(target) + "/" + link;
            continue;
        }
        if (errno != ENOENT)
            return path_error(errno, target, file_fault::write_failed);
        const std::string dir = folder_of(target);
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
    if (exists) {
        // A special file is never replaced by a regular one.
        if (const file_fault k = kind_of(st.st_mode); k != file_fault::none)
            return {k, 0, {}, false};
        if (::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            return {errno == EROFS ? file_fault::read_only_fs : file_fault::read_only, 0, {}, true};
    }

    // The new file is private while it is written; it gets the old file's mode at the end, or,
    // for a file that is new, what the umask (or the folder's default ACL) gives from the start.
    const std::string dir = folder_of(target);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir + "/." + name_of(target).substr(0, 200) + "." + unique_suffix();
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        file_error err = path_error(errno, tmp, file_fault::write_failed);
        err.old_file_kept = exists;
        return err;
    }
    auto fail = [&](file_fault f, int e) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmp.c_str());
        return file_error{f, e, {}, exists};
    };

    const std::uint64_t total = head.size() + log.size() + wave_file_tail.size();
    if (!job.step(0, total))
        return fail(file_fault::cancelled, 0);
    stream_writer w(fd, job, total);
    bool ok = w.put(head);
    if (ok)
        log.for_each_piece([&](std::string_view piece) { return ok = w.put(piece); });
    ok = ok && w.put(wave_file_tail) && w.flush();
    if (w.cancelled())
        return fail(file_fault::cancelled, 0);
    if (!ok)
        return fail(file_fault::write_failed, w.error());
    // Delayed write errors (a full disk on some file systems, I/O errors) surface here, while
    // the old file is still in place.
    if (::fsync(fd) != 0)
        return fail(file_fault::write_failed, errno);
    if (exists) {
        // Owner first: a change of owner clears the set-user-ID and set-group-ID bits. Where
        // neither owner nor group may be given, the file stays the saver's own, as any it makes.
        [[maybe_unused]] const bool owner_kept =
            ::fchown(fd, st.st_uid, st.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
        [[maybe_unused]] const bool mode_kept = ::fchmod(fd, st.st_mode & 07777) == 0;
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(file_fault::write_failed, errno);
    if (!job.step(total, total))
        return fail(file_fault::cancelled, 0);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return fail(file_fault::write_failed, errno);
    // The rename itself on disk, so a crash right after the save finds the new file.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

} // namespace dso
