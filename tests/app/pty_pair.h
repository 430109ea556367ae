#pragma once
// A pseudo-terminal standing in for the instrument's serial line: the test writes the
// instrument's bytes to the master, the program opens the slave by its name.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

struct pty_pair {
    int master = -1;
    int slave = -1;  // held open so the line does not hang up between the program's opens
    QString name;

    pty_pair()
    {
        char buf[128] = {};
        if (::openpty(&master, &slave, buf, nullptr, nullptr) == 0) {
            name = QString::fromLocal8Bit(buf);
            termios t{};
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
    }
    ~pty_pair()
    {
        close_master();
        if (slave >= 0)
            ::close(slave);
    }
    pty_pair(const pty_pair&) = delete;
    pty_pair& operator=(const pty_pair&) = delete;

    bool ok() const { return master >= 0; }

    bool write_all(const QByteArray& bytes) const { return write_all(bytes.constData(), bytes.size()); }
    bool write_all(const char* p, qsizetype n) const
    {
        while (n > 0) {
            const ssize_t w = ::write(master, p, static_cast<size_t>(n));
            if (w < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return false;
            }
            p += w;
            n -= w;
        }
        return true;
    }
    void close_master()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};
