// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace dso::sim {

// Opens a serial device for writing, raw 8N1 at baud (any rate the driver takes; non-standard
// rates through the Linux termios2 interface). Returns the descriptor, or -1 with error set.
int open_device_line(const std::string& path, std::uint32_t baud, std::string& error);

} // namespace dso::sim
