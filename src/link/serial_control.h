// SPDX-License-Identifier: MIT
#pragma once

#include "line_settings.h"
#include "serial_error.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace dso {

class serial_reader;

// The window's serial port, over QSerialPort. It only ever receives.
//
// While the port is open a reader thread of its own drains the device into the input buffer,
// as a driver does, so the window thread may be busy for seconds without the device's small
// buffer overflowing. The input buffer grows as needed; no byte is ever turned away.
//
// The reader takes the first bytes after a quiet line at once; while bytes keep flowing it
// reads when the next hand-over is due, so that an adapter's many small packets cost one wake
// and one read between them, not one each, and the read and the wake of the window thread come
// together. It reads sooner on a line that would otherwise fill half a device's ~4 KB buffer
// first (at 12 Mbaud that buffer lasts ~3.4 ms; at 115200 baud, 0.35 s).
//
// bytes_waiting comes on the object's own thread, one pending at a time. The reader wakes that
// thread at once when the line has been quiet, and then at most once per hand-over interval
// while bytes keep flowing, however small each read: a cross-thread wake costs far more than
// the bytes it carries. While the window tells a display beat, the hand-overs follow it
// instead (see ui/display_beat.h). A handler that leaves some of the bytes that waited when it was called gets the next
// bytes_waiting as soon as the event loop has run once; one that takes none is called again
// only when new bytes come.
//
// Everything but the reader runs on the object's thread, opening and closing included; both
// are finished when open and close return.
class serial_control : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::microseconds default_hand_over_interval{3000};

    explicit serial_control(QObject* parent = nullptr);
    ~serial_control() override;  // closes the port when open

    // What the next open() uses: COM n's device, or a device path set later.
    void set_comm_port(std::int16_t n);  // also drops a device set by set_device
    std::int16_t comm_port() const { return comm_port_; }
    void set_device(const QString& path);
    QString device() const;  // the device set by set_device, else device_for_port(comm_port())

    void set_settings(const line_settings& s) { settings_ = s; }
    const line_settings& settings() const { return settings_; }

    // Opens device() with settings(). Opening an open port does nothing. On failure the port
    // stays closed and the error says why.
    std::optional<serial_error> open();
    // Also when already closed. Bytes read before it still wait.
    void close();
    bool is_open() const { return open_; }

    qsizetype waiting() const;
    QByteArray take(qsizetype max);  // up to max waiting bytes, in arrival order
    void clear_input();

    // Shortest time between two wakes of the object's thread while bytes flow.
    void set_hand_over_interval(std::chrono::microseconds t);
    std::chrono::nanoseconds hand_over_interval() const;

    // The window's display beat: a frame is due at `due`, and then every `frame`. Safe from any
    // thread. The hand-over comes display_beat_lead before a frame, time for the window to
    // take the bytes and redraw before it is painted.
    void set_display_beat(std::chrono::steady_clock::time_point due, std::chrono::nanoseconds frame);
    static constexpr std::chrono::microseconds display_beat_lead{1000};

    // Reads of the device since the control was made, for tests and measurements.
    quint64 reads() const { return reads_.load(std::memory_order_relaxed); }

signals:
    void bytes_waiting();
    // The open line failed (unplugged, hung up, read error). The port is already closed when
    // this comes, once per failure; bytes read before it still wait.
    void line_failed(const dso::serial_error& e);

private:
    friend class serial_reader;
    using clock = std::chrono::steady_clock;

    // Called from the reader thread. Returns how long to wait before wake_from_reader when the
    // wake is due later, else zero. final: the reader is going away, wake now.
    std::chrono::nanoseconds append_from_reader(const char* bytes, qsizetype n, bool final);
    std::chrono::nanoseconds wake_from_reader();
    void failed_from_reader(quint64 generation, serial_error e);

    std::chrono::nanoseconds wake_locked(bool now);  // mutex_ held
    clock::time_point next_hand_over_locked(clock::time_point now) const;  // mutex_ held
    clock::time_point next_hand_over() const;  // were bytes waiting now
    bool beat_fresh_locked(clock::time_point now) const;  // mutex_ held
    // Bytes that come again within this gather until the next hand-over.
    std::chrono::nanoseconds flow_gap() const;
    void post_locked();                              // mutex_ held
    void deliver();
    void stop_reader();

    // Shared with the reader thread.
    mutable QMutex mutex_;
    QByteArray buf_;
    qsizetype head_ = 0;  // bytes before head_ in buf_ are taken
    bool post_pending_ = false;
    clock::time_point last_wake_{};
    std::chrono::nanoseconds hand_over_interval_{default_hand_over_interval};
    clock::time_point beat_due_{};
    std::chrono::nanoseconds beat_frame_{0};  // zero: no beat told
    std::atomic<quint64> reads_{0};

    // Object thread only.
    std::int16_t comm_port_ = 1;
    QString device_override_;
    line_settings settings_;
    bool open_ = false;
    QString open_device_;
    quint64 taken_ = 0;
    quint64 generation_ = 0;
    serial_reader* reader_ = nullptr;
};

} // namespace dso
