// SPDX-License-Identifier: MIT
#include "panel_settings.h"

#include "line_settings.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dso {

namespace {

// Blanks as a user types them: ASCII white space and the ideographic space of a Chinese
// input method (U+3000, UTF-8 E3 80 80).
std::string_view trimmed(std::string_view s)
{
    constexpr std::string_view ideographic_space = "\xE3\x80\x80";
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (std::size_t before = 0; before != s.size();) {
        before = s.size();
        if (!s.empty() && blank(s.front()))
            s.remove_prefix(1);
        if (!s.empty() && blank(s.back()))
            s.remove_suffix(1);
        if (s.starts_with(ideographic_space))
            s.remove_prefix(ideographic_space.size());
        if (s.ends_with(ideographic_space))
            s.remove_suffix(ideographic_space.size());
    }
    return s;
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case is ignored for ASCII letters only; the Chinese parts of an entry match byte for byte.
bool same_entry(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// Index of the entry the text names, if any.
std::optional<std::size_t> entry_index(const std::vector<std::string>& entries, std::string_view text)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (same_entry(trimmed(text), entries[i]))
            return i;
    return std::nullopt;
}

} // namespace

const std::vector<std::string>& port_entries()
{
    static const std::vector<std::string> l{"COM 1", "COM 2", "COM 3", "COM 4"};
    return l;
}

const std::vector<std::string>& baud_entries()
{
    static const std::vector<std::string> l{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                            "19200", "38400", "43000", "56000", "57600", "115200"};
    return l;
}

const std::vector<std::string>& parity_entries()
{
    static const std::vector<std::string> l{"无NONE", "奇ODD", "偶EVEN"};
    return l;
}

const std::vector<std::string>& data_entries()
{
    static const std::vector<std::string> l{"8", "7", "6"};
    return l;
}

const std::vector<std::string>& stop_entries()
{
    static const std::vector<std::string> l{"1", "2"};
    return l;
}

std::variant<port_choice, panel_refusal> read_panel(const panel_texts& shown)
{
    port_choice c;

    const std::string_view port = trimmed(shown.port);
    if (port.starts_with("/dev/") && port.size() > 5) {
        // Device names are case-sensitive: the path is used exactly as written.
        c.kind = port_choice::source::device;
        c.device = std::string(port);
    } else if (const auto i = entry_index(port_entries(), port)) {
        c.kind = port_choice::source::com_port;
        c.com_port = static_cast<std::int16_t>(*i + 1);
    } else if (port == demo_entry) {
        c.kind = port_choice::source::demo;
    } else {
        return panel_refusal{panel_box::port, shown.port};
    }

    // Any rate the line takes; every entry of the baud list is such a number too.
    const std::optional<std::int32_t> baud = parse_baud(trimmed(shown.baud));
    if (!baud)
        return panel_refusal{panel_box::baud, shown.baud};

    static constexpr parity_mode parities[] = {parity_mode::none, parity_mode::odd, parity_mode::even};
    const auto parity = entry_index(parity_entries(), shown.parity);
    if (!parity)
        return panel_refusal{panel_box::parity, shown.parity};

    const auto data = entry_index(data_entries(), shown.data);
    if (!data)
        return panel_refusal{panel_box::data, shown.data};

    const auto stop = entry_index(stop_entries(), shown.stop);
    if (!stop)
        return panel_refusal{panel_box::stop, shown.stop};

    static constexpr int data_bits[] = {8, 7, 6};
    static constexpr stop_bit_count stop_bits[] = {stop_bit_count::one, stop_bit_count::two};
    c.settings = line_settings{*baud, parities[*parity], data_bits[*data], stop_bits[*stop]};
    return c;
}

} // namespace dso
