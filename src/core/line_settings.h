// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dso {

enum class parity_mode { none, odd, even, mark, space };
enum class stop_bit_count { one, one_and_half, two };

// The settings a line is opened with; the text "baud,parity,data,stop" names them. Value
// initialised they are 9600 baud, no parity, 8 data bits, 1 stop bit.
struct line_settings {
    std::int32_t baud = 9600;
    parity_mode parity = parity_mode::none;
    int data_bits = 8;  // 5..8
    stop_bit_count stop_bits = stop_bit_count::one;

    friend bool operator==(const line_settings&, const line_settings&) = default;
};

// Baud: any positive whole number, taken as it stands (43000 is passed on, not rounded to a
// standard rate). Parity: N, O, E, M or S in either case. Data bits 5..8. Stop bits 1, 1.5, 2.
// No blanks. Anything else gives nothing.
std::optional<line_settings> parse_settings(std::string_view text);

// The text a person reads: "9600,N,8,1", the parity letter in upper case, stop bits "1.5".
std::string settings_text(const line_settings& s);

// The baud field alone: a positive 32-bit whole number in plain digits, at most ten of them.
std::optional<std::int32_t> parse_baud(std::string_view text);

} // namespace dso
