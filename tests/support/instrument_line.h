// SPDX-License-Identifier: MIT
#pragma once
// The instrument's end of a pseudo-terminal: the test writes the instrument's bytes, the
// window opens the line by its name.

#include "pty_pair.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

struct instrument_line {
    dso::sim::pty_pair pty;
    const QString name = QString::fromStdString(pty.slave_path());

    // Blocks until every byte is in the line (the master is non-blocking).
    bool write_all(const QByteArray& bytes) const { return write_all(bytes.constData(), bytes.size()); }
    bool write_all(const char* p, qsizetype n) const
    {
        while (n > 0) {
            const ssize_t w = ::write(pty.master(), p, static_cast<size_t>(n));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN)
                    return false;
                pollfd pfd{pty.master(), POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            p += w;
            n -= w;
        }
        return true;
    }

    // As if the cable were pulled: no end of the line stays open but the window's.
    void hang_up()
    {
        pty.close_master();
        pty.close_slave();
    }
};
