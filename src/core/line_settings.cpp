// SPDX-License-Identifier: MIT
#include "line_settings.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace dso {

namespace {

// Exactly four fields between commas, each possibly empty.
std::optional<std::array<std::string_view, 4>> split_fields(std::string_view text)
{
    std::array<std::string_view, 4> f;
    std::size_t start = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i + 1 == f.size();
        // The last field must be the one with no comma after it, so both a missing and a surplus
        // field fail here: "9600,N,8" finds no comma at i = 2, and "9600,N,8,1," still finds one
        // at i = 3.
        if (last != (comma == std::string_view::npos))
            return std::nullopt;
        f[i] = text.substr(start, last ? std::string_view::npos : comma - start);
        // After the last field comma is npos and this wraps to 0, which is harmless as the loop
        // ends there.
        start = comma + 1;
    }
    return f;
}

std::optional<parity_mode> parse_parity(std::string_view s)
{
    if (s.size() != 1)
        return std::nullopt;
    switch (s[0]) {
    case 'N': case 'n': return parity_mode::none;
    case 'O': case 'o': return parity_mode::odd;
    case 'E': case 'e': return parity_mode::even;
    case 'M': case 'm': return parity_mode::mark;
    case 'S': case 's': return parity_mode::space;
    default: return std::nullopt;
    }
}

std::optional<int> parse_data_bits(std::string_view s)
{
    // The length is tested first, so an empty field never reaches s[0].
    if (s.size() != 1 || s[0] < '5' || s[0] > '8')
        return std::nullopt;
    return s[0] - '0';
}

std::optional<stop_bit_count> parse_stop_bits(std::string_view s)
{
    // Compared as text, not as a number: "1.0" and "2.0" are refused.
    if (s == "1")
        return stop_bit_count::one;
    if (s == "1.5")
        return stop_bit_count::one_and_half;
    if (s == "2")
        return stop_bit_count::two;
    return std::nullopt;
}

} // namespace

std::optional<std::int32_t> parse_baud(std::string_view s)
{
    // Digits only: from_chars alone would take a sign or stop at the first other character.
    if (s.empty() || s.size() > 10)
        return std::nullopt;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::int32_t rate = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, rate);
    // Ten digits can still exceed 32 bits: "4294967296" comes back with an error in ec. "0" and
    // "000" convert without one and are refused by the last test.
    if (ec != std::errc() || ptr != end || rate <= 0)
        return std::nullopt;
    return rate;
}

std::optional<line_settings> parse_settings(std::string_view text)
{
    const auto f = split_fields(text);
    if (!f)
        return std::nullopt;
    const auto baud = parse_baud((*f)[0]);
    const auto parity = parse_parity((*f)[1]);
    const auto data = parse_data_bits((*f)[2]);
    const auto stop = parse_stop_bits((*f)[3]);
    if (!baud || !parity || !data || !stop)
        return std::nullopt;
    return line_settings{*baud, *parity, *data, *stop};
}

// Settings that came from parse_settings give a text that parses back to equal settings, though
// not always the same text: "009600,n,8,1" becomes "9600,N,8,1".
std::string settings_text(const line_settings& s)
{
    // Both tables are indexed by the enum's value, so their order must follow parity_mode and
    // stop_bit_count.
    static constexpr char parity_letters[] = {'N', 'O', 'E', 'M', 'S'};
    static constexpr const char* stop_texts[] = {"1", "1.5", "2"};
    // The longest 32-bit value, "-2147483648", takes 11 characters, so to_chars cannot run out of
    // room and r.ec needs no test.
    char baud[16];
    const auto r = std::to_chars(baud, baud + sizeof baud, s.baud);
    std::string t(baud, r.ptr);
    t += ',';
    t += parity_letters[static_cast<int>(s.parity)];
    t += ',';
    t += static_cast<char>('0' + s.data_bits);  // 5..8
    t += ',';
    t += stop_texts[static_cast<int>(s.stop_bits)];
    return t;
}

} // namespace dso
