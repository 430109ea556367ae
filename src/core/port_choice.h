// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace dso {

// What the settings panel's confirm decided: which line the switch opens next, and the line
// settings as the text "baud,parity,data,stop".
struct port_choice {
    enum class source { com_port, device, demo };
    source kind = source::com_port;
    std::int16_t com_port = 1;  // COM n, when kind is com_port
    std::string device;         // a device path, when kind is device
    std::string settings = "9600,n,8,1";

    friend bool operator==(const port_choice&, const port_choice&) = default;
};

} // namespace dso
