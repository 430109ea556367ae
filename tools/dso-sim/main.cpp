// SPDX-License-Identifier: MIT
// dso-sim: an oscilloscope on a serial line, for trying the front-end without one.

#include "device_line.h"
#include "fault_injector.h"
#include "frame_generator.h"
#include "paced_writer.h"
#include "pty_pair.h"
#include "sim_options.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Set by the signal handler and polled by the main loop, the writer and the final hold. All of
// them give up soon after it turns true, and nothing sets it back.
std::atomic<bool> stop_requested{false};

extern "C" void on_signal(int)
{
    // Storing a flag is about all a signal handler may do; the closing and the summary are left to
    // main.
    stop_requested.store(true);
}

void sleep_unless_stopped(double seconds)
{
    // The steady clock keeps the length of the hold right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Sleeping in slices of 20 ms bounds the delay after a signal; one long sleep would go on to
    // its end.
    while (!stop_requested && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace dso::sim;

    std::string error;
    const auto opts = parse_sim_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!opts) {
        std::cerr << "dso-sim: " << error << "\n(see dso-sim --help)\n";
        // Exit status 2 means a wrong command line; 1 is kept for a line that cannot be opened or
        // written.
        return 2;
    }
    if (opts->help) {
        std::cout << sim_usage();
        return 0;
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    // With SIGPIPE ignored, writing to a closed pipe returns an error instead of ending the
    // program.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared out here so that the pseudo-terminal lasts through the sending and the hold. With
    // --device it stays null, and the end of main uses that to decide whether to close fd itself.
    std::unique_ptr<pty_pair> pty;
    int fd = -1;
    if (opts->device.empty()) {
        try {
            pty = std::make_unique<pty_pair>();
        } catch (const std::system_error& e) {
            std::cerr << "dso-sim: cannot make a pseudo-terminal: " << e.what() << "\n";
            return 1;
        }
        fd = pty->master();
        std::cout << pty->slave_path() << std::endl; // flushed: a caller waits for this line
    } else {
        fd = open_device_line(opts->device, opts->baud, error);
        if (fd < 0) {
            std::cerr << "dso-sim: cannot open " << opts->device << ": " << error << "\n";
            return 1;
        }
    }

    frame_params fp = opts->frame;
    // Nothing here reads the samples back, and the stream may be endless.
    fp.record_samples = false;
    frame_generator gen(fp);
    const fault_options& fo = opts->faults;
    const bool faulty = fo.garbage_rate > 0 || fo.drop_rate > 0 || fo.dup_rate > 0 || fo.cut_rate > 0;
    fault_injector faults(fo);
    paced_writer writer(fd, opts->fast ? 0.0 : line_bytes_per_second(opts->baud));

    std::vector<std::uint8_t> clean;
    std::vector<std::uint8_t> out;
    int status = 0;
    // Eight frames are about 9 ms at 115200 baud: small enough to stop promptly.
    constexpr std::uint64_t block_frames = 8;
    while (!stop_requested) {
        std::uint64_t n = block_frames;
        // Without --frames the stream is endless. With --frames 20 the blocks are 8, 8 and 4
        // frames; as n never exceeds what is left, the unsigned subtraction cannot wrap. --frames
        // 0 ends the loop before anything is sent.
        if (opts->frames) {
            const std::uint64_t left = *opts->frames - gen.frames_made();
            if (left == 0)
                break;
            n = std::min(n, left);
        }
        // append_frames adds to the vector, so it is emptied first; otherwise earlier frames would
        // be sent again.
        clean.clear();
        gen.append_frames(clean, static_cast<std::size_t>(n));
        const std::vector<std::uint8_t>* send = &clean;
        if (faulty) {
            out.clear();
            faults.apply(clean, out);
            send = &out;
        }
        // Only a failed write is handled here; a write cut short by a stop request ends the loop
        // through its condition.
        const auto r = writer.write(*send, stop_requested);
        if (r == paced_writer::result::failed) {
            std::cerr << "dso-sim: writing failed: " << writer.error() << "\n";
            status = 1;
            break;
        }
    }

    // Skipped after a failed write. After a signal the flag is already set, so the hold returns at
    // once.
    if (status == 0 && opts->hold_seconds > 0)
        sleep_unless_stopped(opts->hold_seconds);

    // The summary goes to stderr because stdout carries the device name that a caller reads.
    std::cerr << "dso-sim: " << gen.frames_made() << " frames, " << gen.samples_made() << " samples, "
              << writer.bytes_written() << " bytes written";
    if (faulty) {
        const fault_report& fr = faults.report();
        std::cerr << " (faults: " << fr.garbage_bytes << " garbage bytes in " << fr.garbage_runs << " runs, "
                  << fr.dropped << " dropped, " << fr.duplicated << " duplicated, " << fr.cuts << " frames cut)";
    }
    std::cerr << "\n";

    if (!pty && fd >= 0)
        ::close(fd);
    return status;
}
