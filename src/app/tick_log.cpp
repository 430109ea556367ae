// SPDX-License-Identifier: MIT
#include "tick_log.h"

#include <QTimer>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace dso {

// The times are written a few dozen at a time (about every half second) and at exit: a write of
// its own at every tick cost about a third of the idle window's CPU, which the benchmark would
// count as the program's.
void log_status_ticks(QTimer& timer)
{
    const char* path = std::getenv("DSO_SCOPE_TICK_LOG");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Written out by the batch, and what is left when the timer, and with it this, goes.
    struct tick_lines {
        int fd = -1;
        std::string text;
        void write_out()
        {
            if (!text.empty())
                [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
            text.clear();
        }
        ~tick_lines()
        {
            write_out();
            ::close(fd);
        }
    };
    constexpr int ticks_a_write = 25;
    auto lines = std::make_shared<tick_lines>();
    lines->fd = fd;
    lines->text.reserve(ticks_a_write * 21);
    QObject::connect(&timer, &QTimer::timeout, &timer, [lines, n = 0]() mutable {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        char line[32];
        auto r = std::to_chars(line, line + sizeof line - 1, std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec);
        *r.ptr++ = '\n';
        lines->text.append(line, r.ptr);
        if (++n % ticks_a_write == 0)
            lines->write_out();
    });
}


} // namespace dso
