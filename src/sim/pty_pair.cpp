// SPDX-License-Identifier: MIT
#include "pty_pair.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace dso::sim {

namespace {

// Opens a pseudo-terminal and owns both of its descriptors until they are closed singly or by the
// destructor. Failing to open or name the terminal throws, while the raw mode and non-blocking
// steps after that are skipped quietly if they fail. A descriptor of -1 means closed, and the
// close methods and unread() rely on that.
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void set_cloexec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace

pty_pair::pty_pair()
{
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    set_cloexec(master_);
    set_cloexec(slave_);
    char name[256] = {};
    if (::ttyname_r(slave_, name, sizeof name) != 0) {
        const int e = errno;
        // The destructor does not run when a constructor throws, so both ends are closed here.
        close_master();
        close_slave();
        errno = e;
        fail("ttyname_r");
    }
    path_ = name;

    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    const int fl = ::fcntl(master_, F_GETFL);
    if (fl >= 0)
        ::fcntl(master_, F_SETFL, fl | O_NONBLOCK);
}

pty_pair::~pty_pair()
{
    close_master();
    close_slave();
}

void pty_pair::close_master()
{
    if (master_ >= 0) {
        ::close(master_);
        // Without this a second close could hit an unrelated file that had been given the same
        // number.
        master_ = -1;
    }
}

void pty_pair::close_slave()
{
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

std::size_t pty_pair::unread() const
{
    int n = 0;
    if (slave_ < 0 || ::ioctl(slave_, TIOCINQ, &n) != 0 || n < 0)
        return 0;
    return static_cast<std::size_t>(n);
}

} // namespace dso::sim
