// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace dso {

// What long work (a load, a save) tells whoever shows its progress, from whichever thread it
// runs on; and how it learns that it is to stop.
class job_control {
public:
    virtual ~job_control() = default;
    // How far the work is, in bytes of `total`. False stops it as soon as it can.
    virtual bool step(std::uint64_t done, std::uint64_t total) = 0;
};

} // namespace dso
