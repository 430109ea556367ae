// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace dso {

namespace sim {
class pty_pair;
}

// The built-in demonstration signal: an instrument of our own on a pseudo-terminal. A
// thread writes frames of a 50 Hz sine sampled at 5 KHz at the pace of a 115200-baud line;
// the window opens device() through its ordinary serial port, like any other line.
class demo_source {
public:
    demo_source();
    ~demo_source(); // stops
    demo_source(const demo_source&) = delete;
    demo_source& operator=(const demo_source&) = delete;

    // Makes the pseudo-terminal and starts writing. false when no pseudo-terminal could be
    // made; error() gives the system's reason. Starting a running source does nothing.
    bool start();
    // Ends the writer and closes the pseudo-terminal; a reader still on it sees a hang-up,
    // so close the port first. Returns promptly even when nobody reads the line.
    void stop();

    bool running() const { return pty_ != nullptr; }
    // The device to open, e.g. "/dev/pts/3"; empty when not running.
    std::string device() const;
    const std::string& error() const { return error_; }
    // Bytes written to the line since start().
    std::uint64_t bytes_written() const { return written_.load(); }

private:
    void run();

    std::unique_ptr<sim::pty_pair> pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::string error_;
};

} // namespace dso
