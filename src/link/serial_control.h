// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstdint>
#include <optional>

class QThread;

namespace dso {

// Line settings as the text "baud,parity,data,stop" gives them, e.g. "9600,n,8,1".
struct line_settings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits data_bits = QSerialPort::Data8;
    QSerialPort::StopBits stop_bits = QSerialPort::OneStop;

    friend bool operator==(const line_settings&, const line_settings&) = default;
};

// Baud: any positive whole number, taken as it stands (43000 is passed on, not rounded to a
// standard rate). Parity: N, O, E, M or S in either case. Data bits 5..8. Stop bits 1, 1.5, 2.
// No blanks. Anything else gives nothing.
std::optional<line_settings> parse_settings(QStringView text);

class serial_reader;

// The window's serial port: the properties it sets and reads, over QSerialPort.
//
// While the port is open a reader thread of its own drains the device into the input buffer,
// as a driver does, so the window thread may be busy for seconds without the device's small
// buffer overflowing. The input buffer grows as needed: InBufferSize is a capacity promised,
// never a limit where bytes are thrown away.
//
// Receive events (onComm, commEvent() 2 while it runs) come on the object's own thread as
// queued posts, one pending at a time: while RThreshold >= 1 and bytes wait, a new one is
// posted after each handler returns, so the window's event loop runs between batches.
//
// Everything but the reader runs on the object's thread, opening and closing included; both
// are finished when setPortOpen returns.
class serial_control : public QObject {
    Q_OBJECT

public:
    explicit serial_control(QObject* parent = nullptr);
    ~serial_control() override; // closes the port when open

    // Port number 1..; also drops a device set by setDevice.
    void setCommPort(std::int16_t n);
    std::int16_t commPort() const { return comm_port_; }

    // A device path the next opening uses instead of COM n's device.
    void setDevice(const QString& path);
    // What the next opening uses: the device set by setDevice, else device_for_port(commPort()).
    QString device() const;

    // Taken as it stands; a text that cannot be parsed fails the next opening.
    void setSettings(const QString& s) { settings_ = s; }
    QString settings() const { return settings_; }

    void setInBufferSize(int n) { in_buffer_size_ = n; }
    int inBufferSize() const { return in_buffer_size_; }
    void setOutBufferSize(int n) { out_buffer_size_ = n; }
    void setInputMode(int m) { input_mode_ = m; }
    int inputMode() const { return input_mode_; }

    // 0 empties the input buffer; other values are ignored.
    void setInBufferCount(int n);
    int inBufferCount() const;
    void setOutBufferCount(int) {} // nothing is ever sent
    void setSThreshold(int) {}
    // Bytes one input() takes; 0 takes all that wait.
    void setInputLen(int n) { input_len_ = n < 0 ? 0 : n; }
    int inputLen() const { return input_len_; }

    // >= 1: receive events while bytes wait; 0: none. Setting it to >= 1 while bytes wait
    // posts a receive event when none is pending.
    void setRThreshold(int n);
    int rThreshold() const;

    // false closes, also when already closed, and returns true. true opens with device() and
    // settings(); on failure the port stays closed, lastError() says why, and false is returned.
    bool setPortOpen(bool open);
    bool portOpen() const { return open_; }

    // Why the last opening failed or the line went down, in Chinese, naming the device.
    QString lastError() const { return last_error_; }

    QByteArray input();              // up to InputLen waiting bytes
    QByteArray take(qsizetype max);  // up to max waiting bytes, in arrival order

    // 2 while a receive event is delivered, else 0.
    std::int16_t commEvent() const { return comm_event_; }

signals:
    // A receive event.
    void onComm();
    // The open port failed (unplugged, hung up). The port is already closed when this comes,
    // once per failure; bytes read before it still wait in the input buffer.
    void lineFailed(const QString& message);

private:
    friend class serial_reader;

    // Called from the reader thread.
    void append_from_reader(const QByteArray& bytes);
    void failed_from_reader(quint64 generation, const QString& reason);

    void deliver();
    void post_locked(); // mutex_ held
    void stop_reader();

    // Shared with the reader thread.
    mutable QMutex mutex_;
    QByteArray buf_;
    qsizetype head_ = 0;       // bytes before head_ in buf_ are taken
    int r_threshold_ = 0;
    bool post_pending_ = false;

    // Object thread only.
    std::int16_t comm_port_ = 1;
    QString device_override_;
    QString settings_ = QStringLiteral("9600,n,8,1");
    int in_buffer_size_ = 1024;
    int out_buffer_size_ = 1024;
    int input_mode_ = 0;
    int input_len_ = 0;
    bool open_ = false;
    QString open_device_;
    QString last_error_;
    std::int16_t comm_event_ = 0;
    quint64 generation_ = 0;
    QThread* thread_ = nullptr;
    serial_reader* reader_ = nullptr;
};

// Texts of the failures, for the window and for anyone who reports them.
QString open_failure_text(const QString& device, const QString& reason);
QString line_failure_text(const QString& device, const QString& reason);

} // namespace dso
