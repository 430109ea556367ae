// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace dso {

// The program's one rule for turning numbers into text (status panel, receive log, readout,
// waveform files). Never depends on the C locale: "." is always the decimal point.
//
// A float is written with at most 7 significant digits, trailing zeros dropped, a 0 before the
// point below 1, "-" for negatives, and the form 1.234568E+07 when the decimal exponent is
// below -4 or 7 and above.
std::string number_text(float v);

// The same rule for a double, for a value a float cannot hold (the readout's time from a tiny
// sampling frequency): 4E+42 rather than Inf.
std::string number_text(double v);

// Plain decimal digits, "-" when negative.
std::string number_text(std::int32_t v);

// A frequency in the status panel: "0000.00" for 0 (and -0), else its number text. Start-up
// writes the plain number text of 0, "0", which the first status tick replaces.
std::string frequency_text(float v);

} // namespace dso
