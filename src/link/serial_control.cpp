// SPDX-License-Identifier: MIT
#include "serial_control.h"

#include "line_settings.h"
#include "port_names.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dso {

namespace {

QString system_text(int err)
{
    std::array<char, 256> buf{};
    // GNU strerror_r returns the text, which need not be in buf.
    const char* s = ::strerror_r(err, buf.data(), buf.size());
    return QString::fromLocal8Bit(s);
}

QString group_name(gid_t gid)
{
    std::vector<char> buf(4096);
    group g{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString user_name(uid_t uid)
{
    std::vector<char> buf(4096);
    passwd p{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &p, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

bool line_hung_up(int fd)
{
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

QSerialPort::Parity to_qt(parity_mode p)
{
    switch (p) {
    case parity_mode::none: return QSerialPort::NoParity;
    case parity_mode::odd: return QSerialPort::OddParity;
    case parity_mode::even: return QSerialPort::EvenParity;
    case parity_mode::mark: return QSerialPort::MarkParity;
    case parity_mode::space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits to_qt(stop_bit_count s)
{
    switch (s) {
    case stop_bit_count::one: return QSerialPort::OneStop;
    case stop_bit_count::one_and_half: return QSerialPort::OneAndHalfStop;
    case stop_bit_count::two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

serial_error error_of(serial_error::kind k, const QString& device)
{
    serial_error e;
    e.what = k;
    e.device = device;
    return e;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The reader: lives in the control's reader thread, owns the QSerialPort while it is open.

class serial_reader : public QObject {
public:
    serial_reader(serial_control* owner, quint64 generation) : owner_(owner), generation_(generation) {}

    struct open_result {
        bool ok = false;
        QSerialPort::SerialPortError error = QSerialPort::NoError;
        QString text;
    };

    open_result open(const QString& device, const line_settings& s)
    {
        auto* port = new QSerialPort(this);
        port->setPortName(device);
        port->setBaudRate(s.baud);
        port->setParity(to_qt(s.parity));
        port->setDataBits(static_cast<QSerialPort::DataBits>(s.data_bits));
        port->setStopBits(to_qt(s.stop_bits));
        port->setFlowControl(QSerialPort::NoFlowControl);
        port->setReadBufferSize(0);  // unlimited: everything is taken at once anyway
        if (!port->open(QIODevice::ReadOnly)) {
            open_result r{false, port->error(), port->errorString()};
            delete port;
            return r;
        }
        port_ = port;
        wake_timer_ = new QTimer(this);
        wake_timer_->setSingleShot(true);
        wake_timer_->setTimerType(Qt::PreciseTimer);
        connect(wake_timer_, &QTimer::timeout, this, [this] { arm(owner_->wake_from_reader()); });
        // Connected only now: the modem-line queries inside open() report
        // UnsupportedOperationError on a pty, which is no failure.
        connect(port_, &QSerialPort::readyRead, this, [this] { drain(false); });
        connect(port_, &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError e) { on_error(e); });
        drain(false);
        return {true, QSerialPort::NoError, {}};
    }

    // Takes what Qt still holds, then closes the device.
    void close()
    {
        if (!port_)
            return;
        QObject::disconnect(port_, nullptr, this, nullptr);
        drain(true);
        port_->close();
        delete port_;
        port_ = nullptr;
    }

private:
    void drain(bool final)
    {
        const QByteArray bytes = port_->readAll();
        if (!bytes.isEmpty())
            soft_errors_ = 0;
        if (!bytes.isEmpty() || final)
            arm(owner_->append_from_reader(bytes, final));
        if (final)
            wake_timer_->stop();
    }

    void arm(std::chrono::nanoseconds delay)
    {
        if (delay > std::chrono::nanoseconds::zero() && !wake_timer_->isActive())
            wake_timer_->start(std::chrono::ceil<std::chrono::milliseconds>(delay));
    }

    void on_error(QSerialPort::SerialPortError e)
    {
        if (!port_)
            return;
        switch (e) {
        case QSerialPort::NoError:
        case QSerialPort::UnsupportedOperationError:  // modem lines of a pty
        case QSerialPort::TimeoutError:
            return;
        default:
            break;
        }
        // A read error is only believed when the line shows it is down (or it repeats with no
        // data in between): on a pty whose far end closed, Qt 6.4 reports it again and again,
        // and a stray one must not close a working line.
        const bool hung_up = line_hung_up(int(port_->handle()));
        const bool down = hung_up || e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError ||
                          e == QSerialPort::PermissionError || ++soft_errors_ >= 64;
        if (!down) {
            port_->clearError();
            return;
        }
        // After a hang-up Qt's text is a stale errno ("Inappropriate ioctl for device"): it is
        // not passed on.
        serial_error failure;
        failure.what = hung_up ? serial_error::kind::hung_up : serial_error::kind::read_error;
        if (!hung_up)
            failure.detail = port_->errorString();
        // Disconnect first: the flood of errors must not reach us again.
        QObject::disconnect(port_, nullptr, this, nullptr);
        drain(true);
        // We are inside the port's own signal: close it now, delete it later.
        port_->close();
        port_->deleteLater();
        port_ = nullptr;
        owner_->failed_from_reader(generation_, failure);
    }

    serial_control* owner_;
    quint64 generation_;
    QSerialPort* port_ = nullptr;
    QTimer* wake_timer_ = nullptr;
    int soft_errors_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The control

serial_control::serial_control(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<serial_error>();
}

serial_control::~serial_control()
{
    stop_reader();
}

void serial_control::set_comm_port(std::int16_t n)
{
    comm_port_ = n;
    device_override_.clear();
}

void serial_control::set_device(const QString& path)
{
    device_override_ = path;
}

QString serial_control::device() const
{
    return device_override_.isEmpty() ? device_for_port(comm_port_) : device_override_;
}

void serial_control::set_hand_over_interval(std::chrono::microseconds t)
{
    QMutexLocker lock(&mutex_);
    hand_over_interval_ = t;
}

qsizetype serial_control::waiting() const
{
    QMutexLocker lock(&mutex_);
    return buf_.size() - head_;
}

void serial_control::clear_input()
{
    QMutexLocker lock(&mutex_);
    buf_.clear();
    head_ = 0;
}

QByteArray serial_control::take(qsizetype max)
{
    QMutexLocker lock(&mutex_);
    const qsizetype n = std::min(max, buf_.size() - head_);
    if (n <= 0)
        return {};
    QByteArray out = buf_.mid(head_, n);
    head_ += n;
    taken_ += quint64(n);
    if (head_ == buf_.size()) {
        buf_.resize(0);  // keeps the allocation for the next batch
        head_ = 0;
    }
    return out;
}

std::chrono::nanoseconds serial_control::append_from_reader(const QByteArray& bytes, bool final)
{
    QMutexLocker lock(&mutex_);
    // Compact once the taken part is at least half: each byte is moved at most once more.
    if (head_ > 0 && head_ >= buf_.size() / 2) {
        buf_.remove(0, head_);
        head_ = 0;
    }
    buf_.append(bytes);
    return wake_locked(final);
}

std::chrono::nanoseconds serial_control::wake_from_reader()
{
    QMutexLocker lock(&mutex_);
    return wake_locked(false);
}

std::chrono::nanoseconds serial_control::wake_locked(bool now)
{
    if (post_pending_ || buf_.size() <= head_)
        return std::chrono::nanoseconds::zero();
    const clock::time_point due = last_wake_ + hand_over_interval_;
    if (!now && clock::now() < due)
        return due - clock::now();
    post_locked();
    return std::chrono::nanoseconds::zero();
}

void serial_control::post_locked()
{
    if (post_pending_)
        return;
    post_pending_ = true;
    last_wake_ = clock::now();
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void serial_control::deliver()
{
    qsizetype offered = 0;
    {
        QMutexLocker lock(&mutex_);
        post_pending_ = false;
        offered = buf_.size() - head_;
        if (offered <= 0)
            return;
    }
    const quint64 taken_before = taken_;
    emit bytes_waiting();
    // A handler that left some of what it was offered (a slice of a long burst) gets the rest
    // once the event loop has run. Bytes that came meanwhile bring their own wake from the
    // reader, at its pace; and a handler that took nothing is not called again until new bytes
    // come, so nothing spins.
    const quint64 took = taken_ - taken_before;
    if (took == 0 || took >= quint64(offered))
        return;
    QMutexLocker lock(&mutex_);
    if (buf_.size() > head_)
        post_locked();
}

void serial_control::failed_from_reader(quint64 generation, serial_error e)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, e]() mutable {
            // A failure of a line that was closed (or reopened) meanwhile is old news.
            if (!open_ || generation != generation_)
                return;
            stop_reader();
            open_ = false;
            e.device = open_device_;
            emit line_failed(e);
        },
        Qt::QueuedConnection);
}

void serial_control::stop_reader()
{
    if (!thread_)
        return;
    serial_reader* reader = reader_;
    QMetaObject::invokeMethod(reader, [reader] { reader->close(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete reader_;
    reader_ = nullptr;
    delete thread_;
    thread_ = nullptr;
}

void serial_control::close()
{
    stop_reader();
    open_ = false;
}

std::optional<serial_error> serial_control::open()
{
    if (open_)
        return std::nullopt;

    const QString dev = device();
    if (dev.isEmpty()) {
        serial_error e = error_of(serial_error::kind::no_such_port, dev);
        e.port = comm_port_;
        return e;
    }
    const QByteArray settings_bytes = settings_.toUtf8();
    const std::optional<line_settings> s =
        parse_settings(std::string_view(settings_bytes.constData(), std::size_t(settings_bytes.size())));
    if (!s) {
        serial_error e = error_of(serial_error::kind::settings_unreadable, dev);
        e.settings = settings_;
        return e;
    }

    // Look first ourselves: QSerialPort reports a missing permission and a device in use by
    // the same code, and the user must know which one it is.
    const QByteArray path = dev.toLocal8Bit();
    struct stat st{};
    if (::stat(path.constData(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return error_of(serial_error::kind::no_such_device, dev);
        serial_error e = error_of(serial_error::kind::system_error, dev);
        e.detail = system_text(err);
        return e;
    }
    if (!S_ISCHR(st.st_mode))
        return error_of(serial_error::kind::not_a_serial_device, dev);
    if (::euidaccess(path.constData(), R_OK) != 0 && errno == EACCES) {
        serial_error e = error_of(serial_error::kind::permission, dev);
        e.owner = user_name(st.st_uid);
        e.group = group_name(st.st_gid);
        e.group_grants_access = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP) && st.st_gid != 0;
        return e;
    }

    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("serial reader"));
    reader_ = new serial_reader(this, ++generation_);
    reader_->moveToThread(thread_);
    thread_->start();

    serial_reader::open_result r;
    serial_reader* reader = reader_;
    const line_settings settings = *s;
    QMetaObject::invokeMethod(
        reader, [&r, reader, dev, settings] { r = reader->open(dev, settings); }, Qt::BlockingQueuedConnection);

    if (!r.ok) {
        stop_reader();
        switch (r.error) {
        case QSerialPort::DeviceNotFoundError:
            return error_of(serial_error::kind::no_such_device, dev);
        case QSerialPort::PermissionError:
            // The permission was checked above: what is left is a device someone holds.
            return error_of(serial_error::kind::busy, dev);
        case QSerialPort::UnsupportedOperationError: {
            serial_error e = error_of(serial_error::kind::settings_rejected, dev);
            e.settings = settings_;
            e.detail = r.text;
            return e;
        }
        default: {
            serial_error e = error_of(serial_error::kind::system_error, dev);
            e.settings = settings_;
            e.detail = r.text;
            return e;
        }
        }
    }

    open_ = true;
    open_device_ = dev;
    return std::nullopt;
}

} // namespace dso
