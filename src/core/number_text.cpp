// SPDX-License-Identifier: MIT
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace dso {

std::string number_text(float v)
{
    return number_text(static_cast<double>(v));  // exact: every float is a double
}

std::string number_text(double v)
{
    // NaN, infinities and zero leave here, so the code below can count on an exponent part and a
    // first digit that is not 0.
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-Inf" : "Inf";
    if (v == 0.0)
        return "0";  // -0 as well: nothing shows a signed zero

    // Round to 7 significant digits first; the exponent that decides the form is the one after
    // rounding, so 9999999.6 becomes 1E+07 rather than 10000000.
    char sci[32];
    // Six digits after the point plus the one before it make the seven significant digits.
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 6);
    const std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
    // s is [-]d.dddddde[+-]XX
    const bool negative = s.front() == '-';
    const std::size_t mant_begin = negative ? 1 : 0;
    const std::size_t e_pos = s.find('e');
    std::string digits;
    for (std::size_t i = mant_begin; i < e_pos; ++i)
        if (s[i] != '.')
            digits.push_back(s[i]);
    int exp10 = 0;
    // from_chars takes a leading '-' but no '+', so a plus sign is stepped over.
    std::from_chars(s.data() + e_pos + 1 + (s[e_pos + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    if (negative)
        out.push_back('-');
    if (exp10 < -4 || exp10 >= 7) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('E');
        out.push_back(exp10 < 0 ? '-' : '+');
        const int a = std::abs(exp10);
        // The exponent has at least two digits, as in 1E+07; a double's may need three, as in
        // 1E+100.
        if (a < 10)
            out.push_back('0');
        out += std::to_string(a);
    } else if (exp10 < 0) {
        out += "0.";
        // For 0.00123 the digits are 123 and exp10 is -3, so two zeros go between the point and
        // the digits.
        out.append(static_cast<std::size_t>(-exp10 - 1), '0');
        out += digits;
    } else {
        // 1200 has digits 12 and int_len 4, so two zeros are added back; 123.45 has int_len 3 and
        // is split after 123.
        const auto int_len = static_cast<std::size_t>(exp10) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
        } else {
            out.append(digits, 0, int_len);
            out.push_back('.');
            out.append(digits, int_len);
        }
    }
    return out;
}

std::string number_text(std::int32_t v)
{
    // The longest value, -2147483648, takes 11 characters. to_chars writes no terminating null, so
    // the string is built from the end pointer.
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string frequency_text(float v)
{
    return v != 0.0f ? number_text(v) : std::string("0000.00");
}

} // namespace dso
