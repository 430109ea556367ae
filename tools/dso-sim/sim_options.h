// SPDX-License-Identifier: MIT
#pragma once

#include "fault_injector.h"
#include "frame_generator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dso::sim {

struct sim_options {
    frame_params frame;
    fault_options faults;
    std::string device;          // empty: make a pseudo-terminal
    std::uint32_t baud = 115200;
    bool fast = false;
    std::optional<std::uint64_t> frames; // empty: endless
    double hold_seconds = 0.0;
    bool help = false;
};

// Parses the command line (without the program name). On a mistake returns nothing and
// sets error to a one-line explanation.
std::optional<sim_options> parse_sim_options(const std::vector<std::string>& args, std::string& error);

const char* sim_usage();

} // namespace dso::sim
