// SPDX-License-Identifier: MIT
#include "serial_control.h"

#include "port_names.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <grp.h>
#include <limits>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dso {

// ---------------------------------------------------------------------------------------------
// Settings text

std::optional<line_settings> parse_settings(QStringView text)
{
    const QList<QStringView> parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;

    line_settings s;

    const QStringView baud = parts[0];
    if (baud.isEmpty() || baud.size() > 10)
        return std::nullopt;
    std::array<char, 10> digits{};
    for (qsizetype i = 0; i < baud.size(); ++i) {
        const char16_t c = baud[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    qint32 rate = 0;
    const char* end = digits.data() + baud.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, rate);
    if (ec != std::errc() || ptr != end || rate <= 0)
        return std::nullopt;
    s.baud = rate;

    if (parts[1].size() != 1)
        return std::nullopt;
    switch (parts[1][0].toUpper().unicode()) {
    case u'N': s.parity = QSerialPort::NoParity; break;
    case u'O': s.parity = QSerialPort::OddParity; break;
    case u'E': s.parity = QSerialPort::EvenParity; break;
    case u'M': s.parity = QSerialPort::MarkParity; break;
    case u'S': s.parity = QSerialPort::SpaceParity; break;
    default: return std::nullopt;
    }

    const QStringView data = parts[2];
    if (data == u"5")
        s.data_bits = QSerialPort::Data5;
    else if (data == u"6")
        s.data_bits = QSerialPort::Data6;
    else if (data == u"7")
        s.data_bits = QSerialPort::Data7;
    else if (data == u"8")
        s.data_bits = QSerialPort::Data8;
    else
        return std::nullopt;

    const QStringView stop = parts[3];
    if (stop == u"1")
        s.stop_bits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        s.stop_bits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        s.stop_bits = QSerialPort::TwoStop;
    else
        return std::nullopt;

    return s;
}

// ---------------------------------------------------------------------------------------------
// Failure texts

QString open_failure_text(const QString& device, const QString& reason)
{
    return QStringLiteral("无法打开串口 %1：%2").arg(device, reason);
}

QString line_failure_text(const QString& device, const QString& reason)
{
    return QStringLiteral("串口 %1 的连接已中断，串口已关闭：%2").arg(device, reason);
}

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

QString permission_reason(const struct stat& st)
{
    const QString group = group_name(st.st_gid);
    const bool group_may_use = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    if (group_may_use && st.st_gid != 0) {
        return QStringLiteral("没有访问该设备的权限。当前用户需要属于拥有该设备的用户组“%1”：运行 "
                              "sudo usermod -aG %1 $USER，然后注销并重新登录。")
            .arg(group);
    }
    return QStringLiteral("没有访问该设备的权限。该设备只允许用户“%1”使用（用户组“%2”没有读写权限），"
                          "请联系管理员调整设备的权限。")
        .arg(user_name(st.st_uid), group);
}

QString missing_reason()
{
    return QStringLiteral("设备不存在。请检查串口号是否正确、设备是否已连接。");
}

QString busy_reason()
{
    return QStringLiteral("设备正被其他程序占用。请关闭正在使用该串口的程序后再试。");
}

QString settings_reason(const QString& settings)
{
    return QStringLiteral("串口参数“%1”无法识别。参数应为“波特率,校验位,数据位,停止位”，例如“9600,N,8,1”："
                          "校验位为 N、O、E、M 或 S，数据位为 5 到 8，停止位为 1、1.5 或 2。")
        .arg(settings);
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
        port->setParity(s.parity);
        port->setDataBits(s.data_bits);
        port->setStopBits(s.stop_bits);
        port->setFlowControl(QSerialPort::NoFlowControl);
        port->setReadBufferSize(0); // unlimited: we take everything at once anyway
        // The system only ever receives.
        if (!port->open(QIODevice::ReadOnly)) {
            open_result r{false, port->error(), port->errorString()};
            delete port;
            return r;
        }
        port_ = port;
        // Connected only now: the modem-line queries inside open() report
        // UnsupportedOperationError on a pty, which is no failure.
        connect(port_, &QSerialPort::readyRead, this, [this] { drain(); });
        connect(port_, &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError e) { on_error(e); });
        drain();
        return {true, QSerialPort::NoError, {}};
    }

    // Takes what Qt still holds, then closes the device.
    void close()
    {
        if (!port_)
            return;
        QObject::disconnect(port_, nullptr, this, nullptr);
        drain();
        port_->close();
        delete port_;
        port_ = nullptr;
    }

private:
    void drain()
    {
        if (!port_)
            return;
        const QByteArray bytes = port_->readAll();
        if (!bytes.isEmpty()) {
            soft_errors_ = 0;
            owner_->append_from_reader(bytes);
        }
    }

    void on_error(QSerialPort::SerialPortError e)
    {
        if (!port_)
            return;
        switch (e) {
        case QSerialPort::NoError:
        case QSerialPort::UnsupportedOperationError: // modem lines of a pty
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
        // After a hang-up Qt's text is a stale errno ("Inappropriate ioctl for device"): say
        // what happened instead.
        const QString reason = hung_up
            ? QStringLiteral("设备已拔出或线路已挂断。")
            : QStringLiteral("读取数据时出错（%1）。").arg(port_->errorString());
        // Disconnect first: the flood of errors must not reach us again.
        QObject::disconnect(port_, nullptr, this, nullptr);
        drain();
        // We are inside the port's own signal: close it now, delete it later.
        port_->close();
        port_->deleteLater();
        port_ = nullptr;
        owner_->failed_from_reader(generation_, reason);
    }

    serial_control* owner_;
    quint64 generation_;
    QSerialPort* port_ = nullptr;
    int soft_errors_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The control

serial_control::serial_control(QObject* parent) : QObject(parent) {}

serial_control::~serial_control()
{
    stop_reader();
}

void serial_control::setCommPort(std::int16_t n)
{
    comm_port_ = n;
    device_override_.clear();
}

void serial_control::setDevice(const QString& path)
{
    device_override_ = path;
}

QString serial_control::device() const
{
    return device_override_.isEmpty() ? device_for_port(comm_port_) : device_override_;
}

void serial_control::setInBufferCount(int n)
{
    if (n != 0)
        return;
    QMutexLocker lock(&mutex_);
    buf_.clear();
    head_ = 0;
}

int serial_control::inBufferCount() const
{
    QMutexLocker lock(&mutex_);
    const qsizetype n = buf_.size() - head_;
    return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(n);
}

void serial_control::setRThreshold(int n)
{
    QMutexLocker lock(&mutex_);
    r_threshold_ = n;
    if (r_threshold_ >= 1 && buf_.size() > head_)
        post_locked();
}

int serial_control::rThreshold() const
{
    QMutexLocker lock(&mutex_);
    return r_threshold_;
}

QByteArray serial_control::take(qsizetype max)
{
    QMutexLocker lock(&mutex_);
    const qsizetype n = std::min(max, buf_.size() - head_);
    if (n <= 0)
        return {};
    QByteArray out = buf_.mid(head_, n);
    head_ += n;
    if (head_ == buf_.size()) {
        buf_.resize(0); // keeps the allocation for the next batch
        head_ = 0;
    }
    return out;
}

QByteArray serial_control::input()
{
    return take(input_len_ > 0 ? input_len_ : std::numeric_limits<qsizetype>::max());
}

void serial_control::append_from_reader(const QByteArray& bytes)
{
    QMutexLocker lock(&mutex_);
    // Compact once the taken part is at least half: each byte is moved at most once more.
    if (head_ > 0 && head_ >= buf_.size() / 2) {
        buf_.remove(0, head_);
        head_ = 0;
    }
    buf_.append(bytes);
    if (r_threshold_ >= 1)
        post_locked();
}

void serial_control::post_locked()
{
    if (post_pending_)
        return;
    post_pending_ = true;
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void serial_control::deliver()
{
    {
        QMutexLocker lock(&mutex_);
        post_pending_ = false;
        if (r_threshold_ < 1 || buf_.size() <= head_)
            return;
    }
    const std::int16_t previous = comm_event_;
    comm_event_ = 2;
    emit onComm();
    comm_event_ = previous;

    QMutexLocker lock(&mutex_);
    if (r_threshold_ >= 1 && buf_.size() > head_)
        post_locked();
}

void serial_control::failed_from_reader(quint64 generation, const QString& reason)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, reason] {
            // A failure of a line that was closed (or reopened) meanwhile is old news.
            if (!open_ || generation != generation_)
                return;
            stop_reader();
            open_ = false;
            last_error_ = line_failure_text(open_device_, reason);
            emit lineFailed(last_error_);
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

bool serial_control::setPortOpen(bool open)
{
    if (!open) {
        stop_reader();
        open_ = false;
        return true;
    }
    if (open_)
        return true;

    const QString dev = device();
    if (dev.isEmpty()) {
        last_error_ = open_failure_text(QStringLiteral("COM %1").arg(comm_port_),
                                        QStringLiteral("没有这个串口号。"));
        return false;
    }
    const std::optional<line_settings> s = parse_settings(settings_);
    if (!s) {
        last_error_ = open_failure_text(dev, settings_reason(settings_));
        return false;
    }

    // Look first ourselves: QSerialPort reports a missing permission and a device in use by
    // the same code, and the user must know which one it is.
    const QByteArray path = dev.toLocal8Bit();
    struct stat st{};
    if (::stat(path.constData(), &st) != 0) {
        const int err = errno;
        last_error_ = open_failure_text(dev, err == ENOENT || err == ENOTDIR
                                                 ? missing_reason()
                                                 : QStringLiteral("系统报告错误：%1。").arg(system_text(err)));
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        last_error_ = open_failure_text(dev, QStringLiteral("这不是串口设备。"));
        return false;
    }
    if (::euidaccess(path.constData(), R_OK) != 0 && errno == EACCES) {
        last_error_ = open_failure_text(dev, permission_reason(st));
        return false;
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
        QString reason;
        switch (r.error) {
        case QSerialPort::DeviceNotFoundError:
            reason = missing_reason();
            break;
        case QSerialPort::PermissionError:
            // The permission was checked above: what is left is a device someone holds.
            reason = busy_reason();
            break;
        case QSerialPort::UnsupportedOperationError:
            reason = QStringLiteral("设备不接受串口参数“%1”（%2）。").arg(settings_, r.text);
            break;
        default:
            reason = QStringLiteral("系统报告错误：%1（串口参数“%2”）。").arg(r.text, settings_);
            break;
        }
        last_error_ = open_failure_text(dev, reason);
        return false;
    }

    {
        QMutexLocker lock(&mutex_);
        if (buf_.capacity() < in_buffer_size_)
            buf_.reserve(in_buffer_size_);
    }
    open_ = true;
    open_device_ = dev;
    last_error_.clear();
    return true;
}

} // namespace dso
