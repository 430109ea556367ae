// SPDX-License-Identifier: MIT
#include "line_feed.h"

#include "bench_util.h"
#include "frame_generator.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace dso::bench {

namespace {

// Builds sensor-line test streams and plays them into a descriptor at a chosen pace. A plan parsed
// from two short names fixes the write size and byte rate; a stream keeps its wire bytes and the
// samples inside them in step, so a receiver's log can be compared with what was sent. The
// writer's thread slices the bytes by the plan, sleeps until each slice is due, writes it whole
// and stamps the marks it has passed. Call start, then join before reading the plain counters or
// the error, which no lock guards.
std::array<std::uint8_t, sim::header_size> the_header()
{
    sim::frame_params fp;  // 50 Hz, 5 KHz
    fp.record_samples = false;
    return sim::frame_generator(fp).header();
}

// The deadline is absolute, so a sleep restarted after a signal does not run longer.
// clock_nanosleep returns its error number instead of setting errno.
void sleep_until(std::int64_t t_ns)
{
    timespec ts{static_cast<time_t>(t_ns / 1'000'000'000), static_cast<long>(t_ns % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

} // namespace

// Timed patterns scale with the rate: pieces_5ms at 11520 B/s gives 57.6 bytes, a fraction that
// run() spreads over successive writes.
double feed_plan::write_size() const
{
    switch (pattern) {
    case write_pattern::one_frame:
        return 13;
    case write_pattern::bytes_104:
        return 104;
    case write_pattern::pieces_5ms:
        return bytes_per_s * 0.005;
    case write_pattern::chunks_16ms:
        return bytes_per_s * 0.016;
    case write_pattern::unpaced_64k:
        return 65536;
    }
    return 13;
}

std::optional<feed_plan> parse_feed(std::string_view pattern, std::string_view rate)
{
    feed_plan f;
    if (pattern == "frame")
        f.pattern = write_pattern::one_frame;
    else if (pattern == "w104")
        f.pattern = write_pattern::bytes_104;
    else if (pattern == "p5ms")
        f.pattern = write_pattern::pieces_5ms;
    else if (pattern == "c16ms")
        f.pattern = write_pattern::chunks_16ms;
    else if (pattern == "u64k")
        f.pattern = write_pattern::unpaced_64k;
    else
        return std::nullopt;
    if (rate == "115k")
        f.bytes_per_s = 11520;
    else if (rate == "1.2M")
        f.bytes_per_s = 1.2e6;
    else if (rate == "max")
        f.bytes_per_s = 0;
    else
        return std::nullopt;
    // Unpaced writes and a zero rate must come together. A timed pattern at rate 0 would have
    // write size 0, and run() would never move past byte 0.
    if ((f.pattern == write_pattern::unpaced_64k) != (f.bytes_per_s == 0))
        return std::nullopt;
    return f;
}

std::string feed_key(std::string_view pattern, std::string_view rate)
{
    if (rate == "max")
        return "unpaced_64k";
    return std::string(rate == "1.2M" ? "1200k" : rate) + "_" + std::string(pattern);
}

void stream::add_frame(const std::uint8_t (&values)[4])
{
    static const auto header = the_header();
    bytes.insert(bytes.end(), sim::frame_marks.begin(), sim::frame_marks.end());
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), values, values + 4);
    samples.insert(samples.end(), values, values + 4);
}

// Values 7 and 250 become "7 250 ", with a blank after the last one too. Three digits at most, so
// four characters a sample is enough to reserve.
std::string stream::log_text() const
{
    std::string out;
    out.reserve(samples.size() * 4);
    char buf[8];
    for (const std::uint8_t v : samples) {
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(v));
        out.append(buf, r.ptr);
        out.push_back(' ');
    }
    return out;
}

stream noise_stream(std::uint64_t frames, std::uint32_t seed)
{
    sim::frame_params fp;
    fp.wave = sim::waveform::noise;
    fp.seed = seed;
    fp.record_samples = false;
    sim::frame_generator gen(fp);
    stream s;
    s.bytes.reserve(frames * sim::frame_size);
    s.samples.reserve(frames * 4);
    for (std::uint64_t f = 0; f < frames; ++f) {
        std::uint8_t v[4];
        for (std::uint64_t i = 0; i < 4; ++i)
            v[i] = gen.sample_at(f * 4 + i);
        s.add_frame(v);
    }
    return s;
}

// Steps the caller's state, wrapping at 32 bits, and draws from the top byte because the low bits
// of such a generator repeat quickly. State 0 yields 60.
std::uint8_t low_noise(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>((state >> 24) % 61);
}

// Keeps a reference to the bytes, so the vector must outlive the thread and stay unchanged while
// it runs. mark_ns_ is sized from marks_, which must therefore be declared first.
feed_writer::feed_writer(int fd, const std::vector<std::uint8_t>& bytes, feed_plan plan, std::vector<std::size_t> marks)
    : fd_(fd), bytes_(bytes), plan_(plan), marks_(std::move(marks)), mark_ns_(marks_.size())
{
}

feed_writer::~feed_writer()
{
    join();
}

void feed_writer::start()
{
    thread_ = std::thread([this] { run(); });
}

void feed_writer::join()
{
    if (thread_.joinable())
        thread_.join();
}

// Counted from the start, not from the previous write, so one late write does not delay the rest.
// At 11520 B/s, end 13 is due about 1.13 ms after the start.
std::int64_t feed_writer::due_ns(std::size_t end) const
{
    if (plan_.bytes_per_s <= 0)
        return start_ns_;
    return start_ns_ + static_cast<std::int64_t>(static_cast<double>(end) / plan_.bytes_per_s * 1e9);
}

bool feed_writer::write_all(const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        // The wait is bounded and its result ignored, since the next write shows whether there is
        // room.
        if (w < 0 && errno == EAGAIN) {
            pollfd pf{fd_, POLLOUT, 0};
            ::poll(&pf, 1, 50);  // the line is full: the program has not read it yet
            continue;
        }
        error_ = std::string("write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void feed_writer::run()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL);  // wake at the due time, not 50 µs after it
    const double size = plan_.write_size();
    const bool paced = plan_.bytes_per_s > 0;
    std::size_t next_mark = 0;
    start_ns_ = mono_ns();
    for (std::uint64_t i = 0;; ++i) {
        // Both edges come from the index, so slices meet without gap or overlap: size 57.6 gives 0
        // to 57, then 57 to 115.
        const auto begin = static_cast<std::size_t>(std::floor(static_cast<double>(i) * size));
        if (begin >= bytes_.size())
            break;
        const auto end = std::min(bytes_.size(), static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * size)));
        if (end <= begin)
            continue;
        if (paced) {
            const std::int64_t due = due_ns(end);
            const std::int64_t now = mono_ns();
            if (now < due)
                sleep_until(due);
            else
                behind_ns_ = std::max(behind_ns_, now - due);
        }
        if (!write_all(bytes_.data() + begin, end - begin))
            return;
        const std::int64_t t = mono_ns();
        if (writes_++ == 0)
            first_ns_ = t;
        last_ns_ = t;
        // Marks must ascend, as a larger one holds back those behind it. One write may pass
        // several; marks beyond the stream or after a failed write stay 0.
        while (next_mark < marks_.size() && marks_[next_mark] <= end) {
            mark_ns_[next_mark].store(t);
            ++next_mark;
        }
    }
}

} // namespace dso::bench
