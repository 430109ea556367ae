// SPDX-License-Identifier: MIT
#pragma once

// Shared pieces of the serial tests: a pseudo-terminal as the line, an instrument writing to
// it, and a window-side reader that collects what the control delivers.

#include "paced_writer.h"
#include "pty_pair.h"
#include "serial_control.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <thread>
#include <vector>

namespace dso::test {

inline QByteArray as_bytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Writes everything to the master as fast as the line takes it (never blocks for good).
inline bool write_all(sim::pty_pair& pty, const std::vector<std::uint8_t>& bytes)
{
    std::atomic<bool> stop{false};
    sim::paced_writer w(pty.master(), 0.0);
    return w.write(bytes, stop) == sim::paced_writer::result::done;
}

// The window's side: on every receive event, take all that waits.
struct collector {
    explicit collector(serial_control& c) : comm(c)
    {
        QObject::connect(&comm, &serial_control::onComm, &comm, [this] {
            ++events;
            if (comm.commEvent() == 2)
                got += comm.take(std::numeric_limits<qsizetype>::max());
            else
                ++wrong_event;
        });
    }
    serial_control& comm;
    QByteArray got;
    int events = 0;
    int wrong_event = 0;
};

// Opens a control on the pty with the start-up properties of the window.
inline void configure_like_window(serial_control& c, const QString& device)
{
    c.setCommPort(1);
    c.setSettings(QStringLiteral("9600,n,8,1"));
    c.setInBufferSize(1024);
    c.setOutBufferSize(1024);
    c.setInputMode(1);
    c.setInBufferCount(0);
    c.setOutBufferCount(0);
    c.setSThreshold(1);
    c.setInputLen(1);
    c.setRThreshold(1);
    c.setDevice(device);
}

} // namespace dso::test
