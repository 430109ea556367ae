// SPDX-License-Identifier: MIT
#include "fault_injector.h"

#include "frame_generator.h"

#include <algorithm>

namespace dso::sim {

// Damages a byte stream with seeded random faults, one frame-sized piece at a time. apply() slices
// the input, and apply_frame() appends the damaged piece to the output and adds to a running
// report. The draws share one generator in a fixed order, so adding or moving one changes the
// faults that follow for the same seed.
fault_injector::fault_injector(fault_options options) : options_(options), rng_(options.seed) {}

void fault_injector::apply(std::span<const std::uint8_t> clean, std::vector<std::uint8_t>& out)
{
    // The last piece may be short: 30 bytes give pieces of 13, 13 and 4.
    for (std::size_t at = 0; at < clean.size(); at += frame_size)
        apply_frame(clean.subspan(at, std::min(frame_size, clean.size() - at)), out);
}

void fault_injector::apply_frame(std::span<const std::uint8_t> f, std::vector<std::uint8_t>& out)
{
    ++report_.frames;
    if (rng_.chance(options_.garbage_rate)) {
        const std::uint32_t n = rng_.between(1, 8);
        for (std::uint32_t i = 0; i < n; ++i)
            out.push_back(static_cast<std::uint8_t>(rng_.next()));
        ++report_.garbage_runs;
        report_.garbage_bytes += n;
    }
    std::size_t keep = f.size();
    // A single byte cannot be cut: between(1, 0) would take a remainder by zero.
    if (f.size() > 1 && rng_.chance(options_.cut_rate)) {
        keep = rng_.between(1, static_cast<std::uint32_t>(f.size() - 1));
        ++report_.cuts;
        report_.cut_bytes += f.size() - keep;
    }
    for (std::size_t i = 0; i < keep; ++i) {
        if (rng_.chance(options_.drop_rate)) {
            ++report_.dropped;
            // A lost byte skips the duplicate draw too.
            continue;
        }
        out.push_back(f[i]);
        if (rng_.chance(options_.dup_rate)) {
            out.push_back(f[i]);
            ++report_.duplicated;
        }
    }
}

std::vector<std::uint8_t> inject_faults(std::span<const std::uint8_t> clean, const fault_options& options,
                                        fault_report* report)
{
    fault_injector inj(options);
    std::vector<std::uint8_t> out;
    out.reserve(clean.size() + clean.size() / 8);
    inj.apply(clean, out);
    if (report)
        *report = inj.report();
    return out;
}

} // namespace dso::sim
