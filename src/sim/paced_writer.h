// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace dso::sim {

// Bytes per second a line carries at a baud rate with 10 bits per byte (start, 8 data, stop).
constexpr double line_bytes_per_second(std::uint32_t baud) { return baud / 10.0; }

// Writes to a descriptor at a steady pace, as a UART sends. It never blocks for long: the
// descriptor may be non-blocking or blocking, a full line is waited for in short polls, and
// `stop` is looked at between them, so a line nobody reads cannot hold a stop forever.
class paced_writer {
public:
    // bytes_per_second <= 0 writes as fast as the descriptor takes bytes.
    paced_writer(int fd, double bytes_per_second);

    enum class result { done, stopped, failed };

    // Writes all of data. failed: the line went away (error() tells why).
    result write(std::span<const std::uint8_t> data, const std::atomic<bool>& stop);

    std::uint64_t bytes_written() const { return total_; }
    const std::string& error() const { return error_; }

private:
    using clock = std::chrono::steady_clock;

    int fd_;
    double rate_;
    clock::time_point start_;
    std::uint64_t paced_ = 0;     // bytes counted against the clock since start_
    std::uint64_t total_ = 0;
    std::string error_;
};

} // namespace dso::sim
