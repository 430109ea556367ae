// SPDX-License-Identifier: MIT
#pragma once

// The settings panel's five boxes: their lists, what they show at start-up, and what a shown
// text means. A box is read for what it shows, whether it was picked from the list or typed:
// an entry's text (blanks around it and the case of letters do not matter), in the port box a
// device path, in the baud box a whole number. Any other text is refused, never replaced.

#include "port_choice.h"

#include <string>
#include <variant>
#include <vector>

namespace dso {

// The lists, in list order (UTF-8).
const std::vector<std::string>& port_entries();    // "COM 1".."COM 4"
const std::vector<std::string>& baud_entries();    // "300".."115200"
const std::vector<std::string>& parity_entries();  // "无NONE", "奇ODD", "偶EVEN"
const std::vector<std::string>& data_entries();    // "8", "7", "6"
const std::vector<std::string>& stop_entries();    // "1", "2"

// The port list's last entry: the built-in demonstration instrument.
inline constexpr char demo_entry[] = "演示信号";

// What the five boxes show; the defaults are the start-up texts.
struct panel_texts {
    std::string port = "COM 1";
    std::string baud = "9600";
    std::string parity = "无NONE";
    std::string data = "8";
    std::string stop = "1";
};

enum class panel_box { port, baud, parity, data, stop };

// A box whose text means nothing it can mean, and the text as the box shows it.
struct panel_refusal {
    panel_box box = panel_box::port;
    std::string text;

    friend bool operator==(const panel_refusal&, const panel_refusal&) = default;
};

// The panel's texts as a choice, or the first box from the top whose text cannot be used.
//   port:   "COM n" -> COM n; the demo entry -> demo; "/dev/..." -> that device, as written
//   baud:   an entry, or a whole number 1..2147483647 (the line takes any rate)
//   parity: "无NONE" -> N, "奇ODD" -> O, "偶EVEN" -> E
//   data, stop: an entry
std::variant<port_choice, panel_refusal> read_panel(const panel_texts& shown);

} // namespace dso
