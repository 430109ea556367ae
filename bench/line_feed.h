// SPDX-License-Identifier: MIT
#pragma once

// The instrument's side of the end-to-end benchmarks: streams of frames whose every sample is
// known, and a writer that puts them into a pseudo-terminal in a named pattern of writes.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dso::bench {

// How the bytes reach the line: the size of each write, and the pace.
enum class write_pattern {
    one_frame,    // one 13-byte frame per write
    bytes_104,    // 104-byte writes, eight frames each (what USB CDC adapters hand over)
    pieces_5ms,   // every 5 ms, the bytes the line carried in those 5 ms
    chunks_16ms,  // every 16 ms, the bytes of those 16 ms
    unpaced_64k,  // 64 KB writes, as fast as the line takes them
};

struct feed_plan {
    write_pattern pattern = write_pattern::one_frame;
    double bytes_per_s = 0;  // 0 for unpaced

    // Bytes in one write; fractional for the timed pieces (then write i takes the bytes from
    // floor(i * size) up to floor((i + 1) * size)).
    double write_size() const;
};

// "frame", "w104", "p5ms", "c16ms", "u64k" and "115k" (11,520 B/s, a 115200 baud line),
// "1.2M" (1.2 MB/s, a 12 Mbaud line), "max" (unpaced only).
std::optional<feed_plan> parse_feed(std::string_view pattern, std::string_view rate);
std::string feed_key(std::string_view pattern, std::string_view rate);  // "115k_frame", "unpaced_64k"

// Bytes to send and the sample values they carry, in order.
struct stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> samples;
    std::uint32_t signal_freq = 50;
    std::string signal_unit = "Hz";
    std::uint32_t sample_freq = 5;
    std::string sample_unit = "KHz";

    void add_frame(const std::uint8_t (&values)[4]);
    // The receive log these samples make: each value in decimal and one blank.
    std::string log_text() const;
};

// Noise over the whole range 0..255, a signal whose trace crosses the plot at every sample.
stream noise_stream(std::uint64_t frames, std::uint32_t seed);
// Noise that stays low (0..60): a sample of 250 then stands out on the plot.
std::uint8_t low_noise(std::uint32_t& state);

// Writes a stream into a descriptor (the non-blocking master of a pseudo-terminal) on a thread
// of its own, each write at the moment its last byte would have arrived on the line. Marks are
// byte counts: the time at which the write holding byte mark - 1 returned is kept for each.
class feed_writer {
public:
    feed_writer(int fd, const std::vector<std::uint8_t>& bytes, feed_plan plan, std::vector<std::size_t> marks = {});
    ~feed_writer();
    feed_writer(const feed_writer&) = delete;
    feed_writer& operator=(const feed_writer&) = delete;

    void start();
    void join();

    // CLOCK_MONOTONIC times; 0 until known.
    std::int64_t started_ns() const { return start_ns_.load(); }
    std::int64_t mark_written_ns(std::size_t i) const { return mark_ns_[i].load(); }
    // When the byte count `end` is due on the line (paced feeds).
    std::int64_t due_ns(std::size_t end) const;

    std::int64_t first_write_ns() const { return first_ns_; }
    std::int64_t last_write_ns() const { return last_ns_; }
    std::uint64_t writes() const { return writes_; }
    double most_behind_ms() const { return static_cast<double>(behind_ns_) * 1e-6; }  // the latest a write was begun
    const std::string& error() const { return error_; }

private:
    void run();
    bool write_all(const std::uint8_t* p, std::size_t n);

    int fd_;
    const std::vector<std::uint8_t>& bytes_;
    feed_plan plan_;
    std::vector<std::size_t> marks_;
    std::vector<std::atomic<std::int64_t>> mark_ns_;
    std::atomic<std::int64_t> start_ns_{0};
    std::int64_t first_ns_ = 0, last_ns_ = 0, behind_ns_ = 0;
    std::uint64_t writes_ = 0;
    std::string error_;
    std::thread thread_;
};

} // namespace dso::bench
