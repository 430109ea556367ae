// SPDX-License-Identifier: MIT
#pragma once

// Real special files for the file tests, made in a temporary folder: FIFOs, device nodes,
// sockets; and a file-size limit on the test process.

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace nonregular_files {

// A path as the system takes it.
inline std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Makes a "folder", "fifo", "char device" (the numbers of /dev/zero), "block device" or
// "socket" at `path`. Returns why it could not, or "" when it did: mknod needs privileges a test
// may not have, and then skips.
inline QString make(const QString& kind, const QString& path)
{
    const std::string p = local(path);
    int rc = 0;
    if (kind == QLatin1String("folder"))
        rc = ::mkdir(p.c_str(), 0755);
    else if (kind == QLatin1String("fifo"))
        rc = ::mkfifo(p.c_str(), 0644);
    else if (kind == QLatin1String("char device"))
        rc = ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5));  // the numbers of /dev/zero
    else if (kind == QLatin1String("block device"))
        rc = ::mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 0));  // those of /dev/loop0
    else if (kind == QLatin1String("socket")) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (p.size() >= sizeof a.sun_path)
            return QStringLiteral("path too long for a socket");
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
        rc = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(s);  // the socket file stays
    }
    return rc == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
}

// A file-size limit on this process, with SIGXFSZ back at its default: were it not ignored by the
// save, a write past the limit would end the test program.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_DFL);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace nonregular_files
