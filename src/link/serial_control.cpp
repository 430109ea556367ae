// SPDX-License-Identifier: MIT
#include "serial_control.h"

#include "line_settings.h"
#include "port_names.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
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
// The reader: a thread of its own that opens the device with QSerialPort (which knows every
// baud rate and the port's lock) and then reads the descriptor itself. The thread never runs
// an event loop, so QSerialPort's read notifier, registered there, never fires and never
// reads behind our back.

class serial_reader final : public QThread {
public:
    using clock = std::chrono::steady_clock;

    struct open_result {
        bool ok = false;
        QSerialPort::SerialPortError error = QSerialPort::NoError;
        QString text;
    };

    serial_reader(serial_control* owner, quint64 generation, QString device, line_settings settings)
        : owner_(owner), generation_(generation), device_(std::move(device)), settings_(settings),
          stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), stop_fd_error_(stop_fd_ < 0 ? errno : 0)
    {
        setObjectName(QStringLiteral("serial reader"));
    }
    ~serial_reader() override
    {
        if (stop_fd_ >= 0)
            ::close(stop_fd_);
    }

    // Starts the thread and waits until the device is open or has refused to open.
    open_result start_and_open()
    {
        if (stop_fd_ < 0)
            return {false, QSerialPort::ResourceError, system_text(stop_fd_error_)};
        start();
        opened_.acquire();
        return result_;
    }

    // Has the reader take what the device still holds, close it and end; returns when it has.
    void stop()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(stop_fd_, &one, sizeof one);
        wait();
    }

protected:
    void run() override
    {
        QSerialPort port;
        port.setPortName(device_);
        port.setBaudRate(settings_.baud);
        port.setParity(to_qt(settings_.parity));
        port.setDataBits(static_cast<QSerialPort::DataBits>(settings_.data_bits));
        port.setStopBits(to_qt(settings_.stop_bits));
        port.setFlowControl(QSerialPort::NoFlowControl);
        if (!port.open(QIODevice::ReadOnly)) {
            result_ = {false, port.error(), port.errorString()};
            opened_.release();
            return;
        }
        // A UART or USB bridge receives nothing while it is closed, but a tty keeps what came
        // before the open (Qt 6.8's open throws it away, 6.4's does not): discard it here, so
        // every Qt version starts from the first byte sent after the open.
        ::tcflush(int(port.handle()), TCIFLUSH);
        result_.ok = true;
        opened_.release();
        const std::optional<serial_error> failure = watch(int(port.handle()));
        port.close();
        if (failure)
            owner_->failed_from_reader(generation_, *failure);
    }

private:
    static constexpr std::size_t line_discipline_buffer = 4096;  // Linux's N_TTY_BUF_SIZE
    // More than the kernel keeps for a line (640 KB), so one drain takes all that waited; and
    // a writer that keeps pace with the reads (a pty fed flat out) cannot keep it going.
    static constexpr qsizetype drain_budget = qsizetype(1) << 20;

    struct drained {
        qsizetype got = 0;
        int error = 0;  // errno of a read that failed
        bool more = false;  // the budget ran out
    };

    // Reads what the device holds, handing over each piece. A tty read returns once the line
    // discipline's buffer is empty, while more may wait behind it; and reading an empty tty
    // waits for the kernel's pending input work. So while bytes flow one read is enough,
    // unless it found that buffer half full or more. Only at the end (final) is the line read
    // until it is empty.
    drained drain(int fd, bool final)
    {
        drained d;
        for (;;) {
            if (d.got >= drain_budget) {
                d.more = true;
                break;
            }
            const ssize_t n = ::read(fd, chunk_.data(), chunk_.size());
            owner_->reads_.fetch_add(1, std::memory_order_relaxed);
            if (n > 0) {
                d.got += n;
                arm(owner_->append_from_reader(chunk_.data(), qsizetype(n), false));
                if (final || std::size_t(n) >= line_discipline_buffer / 2)
                    continue;
                break;
            }
            // The line is raw with VMIN 0: 0 is "nothing now", never an end.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                d.error = errno;
            break;
        }
        if (final)
            owner_->append_from_reader(nullptr, 0, true);
        return d;
    }

    // The next read: when the window's next hand-over is due, so that one wake of the reader
    // reads what gathered and hands it over at once (at that very time point: a read even a
    // little after the wake leaves its bytes for the hand-over after); but no later than the
    // line, at the rate just seen (got bytes over a time), takes to fill half the line
    // discipline's buffer. So no more than that gathers at any rate, and a line fed flat out
    // is read nearly without rest.
    clock::time_point next_read(qsizetype got, clock::duration over) const
    {
        const clock::time_point now = clock::now();
        // No wake put off: the hand-over went just now (or still waits for the window).
        const clock::time_point most = std::max(wake_at_ ? *wake_at_ : owner_->next_hand_over(), now);
        if (got <= 0 || over <= clock::duration::zero())
            return most;
        const double t = double(over.count()) * double(line_discipline_buffer / 2) / double(got);
        return t >= double((most - now).count()) ? most : now + clock::duration(clock::rep(t));
    }

    void arm(std::chrono::nanoseconds delay)
    {
        if (delay > std::chrono::nanoseconds::zero() && !wake_at_)
            wake_at_ = clock::now() + delay;
    }

    void wake_if_due(clock::time_point now)
    {
        if (wake_at_ && now >= *wake_at_) {
            wake_at_.reset();
            arm(owner_->wake_from_reader());
        }
    }

    // A real error ends the line at once: reading ourselves, no stale errno can come between.
    serial_error failure(int fd, int err)
    {
        drain(fd, true);
        serial_error e;
        e.what = line_hung_up(fd) ? serial_error::kind::hung_up : serial_error::kind::read_error;
        if (e.what == serial_error::kind::read_error)
            e.detail = system_text(err);
        return e;
    }

    // Until stop() or a failure of the line. On a quiet line the reader waits on the device
    // and reads the first bytes at once. Once bytes come often, it lets them gather for a pause
    // after each read, watching only for stop(), then reads without asking the device first;
    // a read that finds the line quiet sends it back to waiting on the device.
    std::optional<serial_error> watch(int fd)
    {
        bool flowing = false;  // bytes come often: the reader pauses between reads
        clock::time_point read_at{};
        clock::time_point last_data{};  // when the last read that found bytes began
        for (;;) {
            const clock::time_point now = clock::now();
            // A read due by the time of a put-off wake goes first: what it finds leaves with
            // that wake rather than an interval later.
            const bool read_first = flowing && wake_at_ && read_at <= *wake_at_;
            if (!read_first)
                wake_if_due(now);
            std::optional<clock::time_point> until = wake_at_;
            if (flowing && (!until || read_at < *until))
                until = read_at;
            std::array<pollfd, 2> p{{{stop_fd_, POLLIN, 0}, {flowing ? -1 : fd, POLLIN, 0}}};
            timespec ts{};
            if (until) {
                const auto left = std::max(*until - now, clock::duration::zero());
                const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
                ts.tv_sec = time_t(secs.count());
                ts.tv_nsec = long(std::chrono::nanoseconds(left - secs).count());
            }
            if (::ppoll(p.data(), p.size(), until ? &ts : nullptr, nullptr) < 0) {
                if (errno == EINTR)
                    continue;
                return failure(fd, errno);
            }
            if (p[0].revents) {
                drain(fd, true);
                return std::nullopt;
            }
            const short ev = p[1].revents;
            if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
                // What the line still holds comes first.
                drain(fd, true);
                serial_error e;
                e.what = serial_error::kind::hung_up;
                return e;
            }
            if ((ev & POLLIN) || (flowing && clock::now() >= read_at)) {
                const clock::time_point start = clock::now();
                const drained d = drain(fd, false);
                if (d.error)
                    return failure(fd, d.error);
                wake_if_due(clock::now());
                if (d.got > 0) {
                    // A pause pays only where bytes come again sooner than it lasts (up to the
                    // next hand-over); on a line that delivers more seldom the read after it
                    // would find nothing, a wake and a read for nothing.
                    const clock::duration since = start - last_data;
                    flowing = flowing || since < owner_->flow_gap();
                    read_at = d.more ? clock::now() : next_read(d.got, since);
                    last_data = start;
                } else {
                    flowing = false;
                }
            }
        }
    }

    serial_control* owner_;
    const quint64 generation_;
    const QString device_;
    const line_settings settings_;
    const int stop_fd_;
    const int stop_fd_error_;
    QSemaphore opened_;
    open_result result_;
    std::optional<clock::time_point> wake_at_;  // a wake of the window the control put off
    std::array<char, 65536> chunk_{};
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

std::chrono::nanoseconds serial_control::hand_over_interval() const
{
    QMutexLocker lock(&mutex_);
    return hand_over_interval_;
}

void serial_control::set_display_beat(clock::time_point due, std::chrono::nanoseconds frame)
{
    QMutexLocker lock(&mutex_);
    beat_due_ = due;
    beat_frame_ = std::max(frame, std::chrono::nanoseconds::zero());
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

std::chrono::nanoseconds serial_control::append_from_reader(const char* bytes, qsizetype n, bool final)
{
    QMutexLocker lock(&mutex_);
    // Compact once the taken part is at least half: each byte is moved at most once more.
    if (head_ > 0 && head_ >= buf_.size() / 2) {
        buf_.remove(0, head_);
        head_ = 0;
    }
    if (n > 0)
        buf_.append(bytes, n);
    return wake_locked(final);
}

std::chrono::nanoseconds serial_control::wake_from_reader()
{
    QMutexLocker lock(&mutex_);
    return wake_locked(false);
}

serial_control::clock::time_point serial_control::next_hand_over_locked(clock::time_point now) const
{
    const clock::time_point by_interval = last_wake_ + hand_over_interval_;
    if (!beat_fresh_locked(now))
        return by_interval;
    const std::chrono::nanoseconds frame = beat_frame_;
    // After a quiet frame the bytes go at once.
    if (now - last_wake_ >= std::max(frame, hand_over_interval_))
        return now;
    // The first slot, a lead before a frame, far enough after the last wake that the two went
    // to different frames (half a frame; never less than the interval).
    const clock::time_point earliest = last_wake_ + std::max(frame / 2, hand_over_interval_);
    const clock::time_point slot0 = beat_due_ - display_beat_lead;
    const std::chrono::nanoseconds off = earliest - slot0;
    auto frames_on = off / frame;
    if (off % frame > std::chrono::nanoseconds::zero())
        ++frames_on;
    return slot0 + frames_on * frame;
}

std::chrono::nanoseconds serial_control::flow_gap() const
{
    QMutexLocker lock(&mutex_);
    return beat_fresh_locked(clock::now()) ? std::max(beat_frame_, hand_over_interval_) : hand_over_interval_;
}

bool serial_control::beat_fresh_locked(clock::time_point now) const
{
    // A beat is stale once no frame has been painted for a few: the window shows nothing that
    // the bytes change, or is hidden.
    return beat_frame_ > std::chrono::nanoseconds::zero() && now <= beat_due_ + 3 * beat_frame_;
}

serial_control::clock::time_point serial_control::next_hand_over() const
{
    QMutexLocker lock(&mutex_);
    const clock::time_point now = clock::now();
    // While the window has yet to take the last hand-over, the next is an interval away at the
    // soonest.
    const clock::time_point t = next_hand_over_locked(now);
    return post_pending_ ? std::max(t, now + hand_over_interval_) : t;
}

std::chrono::nanoseconds serial_control::wake_locked(bool now)
{
    if (post_pending_ || buf_.size() <= head_)
        return std::chrono::nanoseconds::zero();
    const clock::time_point t = clock::now();
    const clock::time_point due = next_hand_over_locked(t);
    if (!now && t < due)
        return due - t;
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
    if (!reader_)
        return;
    reader_->stop();
    delete reader_;
    reader_ = nullptr;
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

    reader_ = new serial_reader(this, ++generation_, dev, settings_);
    const serial_reader::open_result r = reader_->start_and_open();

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
