// SPDX-License-Identifier: MIT
#include "paced_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace dso::sim {

namespace {

// How long one wait may last before `stop` is looked at again.
constexpr auto stop_poll = std::chrono::milliseconds(20);

// A line that stalled (nobody reading) does not make up for lost time in one burst later:
// at most this much backlog is carried.
constexpr double max_backlog_seconds = 0.1;

} // namespace

paced_writer::paced_writer(int fd, double bytes_per_second)
    : fd_(fd), rate_(bytes_per_second), start_(clock::now())
{
}

paced_writer::result paced_writer::write(std::span<const std::uint8_t> data, const std::atomic<bool>& stop)
{
    // Pieces of about 5 ms of line time keep the pace smooth without a system call per byte.
    const std::size_t piece = rate_ > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(rate_ * 0.005)) : 65536;
    std::size_t at = 0;
    while (at < data.size()) {
        if (stop.load(std::memory_order_relaxed))
            return result::stopped;

        std::size_t want = std::min(piece, data.size() - at);
        if (rate_ > 0) {
            const double elapsed = std::chrono::duration<double>(clock::now() - start_).count();
            double allowed = elapsed * rate_ - static_cast<double>(paced_);
            if (allowed > rate_ * max_backlog_seconds) {
                // Forget the backlog: restart the clock as if we were just on time.
                start_ = clock::now();
                paced_ = 0;
                allowed = static_cast<double>(want);
            }
            if (allowed < static_cast<double>(want)) {
                const double wait = (static_cast<double>(want) - allowed) / rate_;
                std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(
                    std::chrono::duration<double>(wait), stop_poll));
                continue;
            }
        }

        const ssize_t n = ::write(fd_, data.data() + at, want);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            paced_ += static_cast<std::uint64_t>(n);
            total_ += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(stop_poll.count()));
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                error_ = "the line was hung up";
                return result::failed;
            }
            continue;
        }
        error_ = n < 0 ? std::strerror(errno) : "write returned 0";
        return result::failed;
    }
    return result::done;
}

} // namespace dso::sim
