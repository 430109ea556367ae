// SPDX-License-Identifier: MIT
#include "demo_source.h"

#include "frame_generator.h"
#include "paced_writer.h"
#include "pty_pair.h"

#include <system_error>
#include <vector>

namespace dso {

namespace {

// Runs a worker thread that writes generated sine frames to the master end of a pseudo-terminal at
// the pace of a serial line. start() makes the terminal before the thread, and stop() joins the
// thread before releasing the terminal, because run() uses the master descriptor until it returns.
// The stop flag and the byte count are atomic since both threads touch them, while a non-null pty_
// is what counts as running.
sim::frame_params demo_params()
{
    sim::frame_params p;
    p.wave = sim::waveform::sine;
    p.period = 100; // 5 KHz / 50 Hz: eight cycles across the 800-sample sweep
    p.amplitude = 100.0;
    p.offset = 128.0;
    p.signal_freq = 50;
    p.signal_unit = sim::unit_code::signal_hz;
    p.sample_freq = 5;
    p.sample_unit = sim::unit_code::khz;
    p.record_samples = false; // it runs for hours
    return p;
}

} // namespace

demo_source::demo_source() = default;

demo_source::~demo_source()
{
    stop();
}

bool demo_source::start()
{
    if (running())
        return true;
    try {
        pty_ = std::make_unique<sim::pty_pair>();
    } catch (const std::system_error& e) {
        error_ = e.what();
        return false;
    }
    error_.clear();
    stop_ = false;
    written_ = 0;
    thread_ = std::thread([this] { run(); });
    return true;
}

void demo_source::stop()
{
    if (!running())
        return;
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    pty_.reset();
}

std::string demo_source::device() const
{
    return pty_ ? pty_->slave_path() : std::string();
}

void demo_source::run()
{
    sim::frame_generator gen(demo_params());
    sim::paced_writer writer(pty_->master(), sim::line_bytes_per_second(115200));
    std::vector<std::uint8_t> block;
    while (!stop_) {
        block.clear();
        // 8 frames of 13 bytes are 104 bytes, and 104 / 11520 bytes per second gives the 9 ms.
        gen.append_frames(block, 8); // about 9 ms of line time
        const auto r = writer.write(block, stop_);
        written_ = writer.bytes_written();
        if (r != sim::paced_writer::result::done)
            return;
    }
}

} // namespace dso
