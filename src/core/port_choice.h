// SPDX-License-Identifier: MIT
#pragma once

#include "line_settings.h"

#include <cstdint>
#include <string>

namespace dso {

// What the settings panel's confirm decided: which line the switch opens next, and with which
// line settings.
struct port_choice {
    enum class source { com_port, device, demo };
    source kind = source::com_port;
    std::int16_t com_port = 1;  // COM n, when kind is com_port
    std::string device;         // a device path, when kind is device
    line_settings settings;

    friend bool operator==(const port_choice&, const port_choice&) = default;
};

} // namespace dso
