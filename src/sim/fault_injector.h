// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim_random.h"

namespace dso::sim {

// What can go wrong on the line between the instrument and the computer.
// Rates are probabilities in 0..1:
//   garbage_rate  per frame: a run of 1..8 random bytes is inserted before the frame
//   drop_rate     per byte: the byte is lost
//   dup_rate      per byte: the byte arrives twice
//   cut_rate      per frame: the frame is cut short after 1..12 of its bytes
// A cut is applied first, then drops and duplicates to the bytes that are left.
struct fault_options {
    double garbage_rate = 0.0;
    double drop_rate = 0.0;
    double dup_rate = 0.0;
    double cut_rate = 0.0;
    std::uint32_t seed = 1;
};

struct fault_report {
    std::uint64_t frames = 0;          // frames seen
    std::uint64_t garbage_runs = 0;
    std::uint64_t garbage_bytes = 0;
    std::uint64_t dropped = 0;         // single bytes dropped
    std::uint64_t duplicated = 0;
    std::uint64_t cuts = 0;
    std::uint64_t cut_bytes = 0;       // bytes lost to cuts
};

// Turns a clean stream of whole frames into a faulty one, frame by frame, so an endless
// stream can be fed through it in pieces. The same seed gives the same faults.
class fault_injector {
public:
    explicit fault_injector(fault_options options);

    // clean is whole frames (a trailing partial frame is handled as one cut frame).
    void apply(std::span<const std::uint8_t> clean, std::vector<std::uint8_t>& out);

    const fault_report& report() const { return report_; }
    const fault_options& options() const { return options_; }

private:
    void apply_frame(std::span<const std::uint8_t> f, std::vector<std::uint8_t>& out);

    fault_options options_;
    split_mix rng_;
    fault_report report_;
};

std::vector<std::uint8_t> inject_faults(std::span<const std::uint8_t> clean, const fault_options& options,
                                        fault_report* report = nullptr);

} // namespace dso::sim
