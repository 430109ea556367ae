// SPDX-License-Identifier: MIT
#pragma once

// Shared pieces of the serial tests: a pseudo-terminal as the line, an instrument writing to
// it, and a window-side reader that collects what the control delivers.

#include "frame_generator.h"
#include "paced_writer.h"
#include "pty_pair.h"
#include "serial_control.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace dso::test {

inline QString dev_of(const sim::pty_pair& pty)
{
    return QString::fromStdString(pty.slave_path());
}

// Frames of seeded noise.
inline std::vector<std::uint8_t> noise_frames(std::size_t n, std::uint64_t seed)
{
    sim::frame_params p;
    p.wave = sim::waveform::noise;
    p.seed = seed;
    return sim::frame_generator(p).frames(n);
}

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

// Writes in pieces of piece bytes at a line's pace, each piece one write, as the simulator and
// USB adapters deliver a stream, until all is written or stop.
inline void write_in_pieces(sim::pty_pair& pty, std::span<const std::uint8_t> bytes, std::size_t piece,
                            double bytes_per_second, const std::atomic<bool>& stop)
{
    sim::paced_writer w(pty.master(), bytes_per_second);
    for (std::size_t at = 0; at < bytes.size() && !stop; at += piece)
        w.write(bytes.subspan(at, std::min(piece, bytes.size() - at)), stop);
}

// The window's side: on every receive event, take all that waits, and note when it came.
struct collector {
    explicit collector(serial_control& c) : comm(c)
    {
        clock.start();
        QObject::connect(&comm, &serial_control::bytes_waiting, &comm, [this] {
            event_ns.push_back(clock.nsecsElapsed());
            got += comm.take(std::numeric_limits<qsizetype>::max());
        });
    }
    int events() const { return int(event_ns.size()); }
    serial_control& comm;
    QByteArray got;
    QElapsedTimer clock;
    std::vector<qint64> event_ns;  // by clock
};

// Configures a control as the window's start-up does, then points it at the device.
inline void configure_like_window(serial_control& c, const QString& device)
{
    c.set_comm_port(1);
    c.set_settings(line_settings{});  // 9600 baud, 8N1
    c.clear_input();
    c.set_device(device);
}

// A control set up as the window's start-up sets it, on a pseudo-terminal of its own; a test
// names the two parts with auto& [pty, comm] = line.
struct pty_line {
    sim::pty_pair pty;
    serial_control comm;
    pty_line() { configure_like_window(comm, dev_of(pty)); }
};

// The error text of an opening that should have worked, for a failed check's message.
inline QByteArray why(const std::optional<serial_error>& e)
{
    if (!e)
        return "opened";
    return QStringLiteral("kind %1 on %2: %3").arg(int(e->what)).arg(e->device, e->detail).toUtf8();
}

} // namespace dso::test

// Opens the control, or fails the test saying why not.
#define QVERIFY_OPENS(comm)                                                                                  \
    do {                                                                                                     \
        const auto opening_error = (comm).open();                                                           \
        QVERIFY2(!opening_error, dso::test::why(opening_error));                                             \
    } while (false)
