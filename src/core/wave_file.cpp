// SPDX-License-Identifier: MIT
#include "wave_file.h"

#include "number_text.h"
#include "utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace dso {

namespace {

std::string number_line(float v)
{
    std::string t;
    if (!(v < 0.0f))
        t.push_back(' ');
    t += number_text(v);
    t += " \r\n";
    return t;
}

void text_line(std::string& out, std::string_view t)
{
    out.append(t);
    out += "\r\n";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Thrown inside the reader when it would have to look past the end of an incomplete prefix.
struct starved_error {};

// Order of magnitude of a valid decimal text whose double conversion was out of range: > 0 means
// too large, <= 0 too small. Saturates, so an exponent of any length is fine.
long long decimal_magnitude(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    long long lead = 0;  // position of the first significant digit relative to the point
    bool seen = false;
    long long int_digits = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) {
        if (!seen && t[i] != '0')
            seen = true;
        if (seen)
            ++int_digits;
    }
    if (seen)
        lead = int_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        long long zeros = 0;
        for (; i < t.size() && is_digit(t[i]); ++i) {
            if (!seen) {
                if (t[i] == '0')
                    ++zeros;
                else {
                    seen = true;
                    lead = -zeros;
                }
            }
        }
    }
    long long exp = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            neg = t[i++] == '-';
        constexpr long long cap = 1'000'000'000'000LL;
        for (; i < t.size(); ++i)
            exp = std::min(cap, exp * 10 + (t[i] - '0'));
        if (neg)
            exp = -exp;
    }
    return lead + exp;
}

// Shortened to a few characters, control characters and broken UTF-8 shown as "?", so the
// text can stand in a message whatever the file held.
std::string printable(std::string_view t)
{
    constexpr std::size_t max_chars = 20;
    std::string out;
    std::size_t chars = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const auto* const end = p + t.size();
    while (p != end) {
        if (chars == max_chars) {
            out += "…";
            break;
        }
        const utf8_char c = decode_utf8(p, end);
        if (!c.valid || c.cp < 0x20 || c.cp == 0x7F)
            out.push_back('?');
        else
            out.append(reinterpret_cast<const char*>(p), c.len);
        p += c.len;
        ++chars;
    }
    return out;
}

} // namespace

std::string wave_file_bytes(const scope_state& s, const receive_log& log)
{
    std::string out;
    out.reserve(log.size() + s.signal_unit.size() + s.sample_unit.size() + 64);
    out += number_line(s.signal_freq);
    text_line(out, s.signal_unit);
    out += number_line(s.sample_freq);
    text_line(out, s.sample_unit);
    log.for_each_piece([&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    out += "\r\n";
    text_line(out, "800");
    return out;
}

item_reader::status parse_number_item(std::string_view text, float& value)
{
    // Check the form first: from_chars alone would also take "inf", "nan" and a prefix of "1x".
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && is_digit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return item_reader::status::not_number;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exp_digits = 0;
        for (; i < text.size() && is_digit(text[i]); ++i)
            ++exp_digits;
        if (exp_digits == 0)
            return item_reader::status::not_number;
    }
    if (i != text.size())
        return item_reader::status::not_number;

    const bool negative = text.front() == '-';
    const std::string_view body = text.front() == '+' ? text.substr(1) : text;
    const char* first = body.data();
    const char* last = body.data() + body.size();
    float f = 0.0f;
    auto r = std::from_chars(first, last, f);
    if (r.ec == std::errc{} && r.ptr == last) {
        value = f;
        return item_reader::status::ok;
    }
    // Out of the float's range: too large is an error, too small rounds to (signed) zero.
    double d = 0.0;
    auto rd = std::from_chars(first, last, d);
    bool too_large = false;
    if (rd.ec == std::errc{})
        too_large = std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max());
    else
        too_large = decimal_magnitude(text) > 0;
    if (too_large)
        return item_reader::status::out_of_range;
    value = rd.ec == std::errc{} ? static_cast<float>(d) : (negative ? -0.0f : 0.0f);
    return item_reader::status::ok;
}

item_reader::item_reader(std::string_view bytes, bool complete)
    : bytes_(bytes), complete_(complete)
{
}

bool item_reader::at_end()
{
    if (pos_ < bytes_.size())
        return false;
    if (!complete_)
        throw starved_error{};
    return true;
}

void item_reader::skip_blanks()
{
    while (!at_end() && is_blank(bytes_[pos_]))
        ++pos_;
}

bool item_reader::at_line_end()
{
    return !at_end() && (bytes_[pos_] == '\r' || bytes_[pos_] == '\n');
}

void item_reader::take_line_end()
{
    const char c = bytes_[pos_++];
    if (c == '\r' && !at_end() && bytes_[pos_] == '\n')
        ++pos_;
    ++line_;
}

void item_reader::end_item()
{
    if (starved_)
        return;
    try {
        skip_blanks();
        if (at_end())
            return;
        if (bytes_[pos_] == ',')
            ++pos_;
        else if (at_line_end())
            take_line_end();
    } catch (const starved_error&) {
        starved_ = true;
    }
}

item_reader::item item_reader::read_number(bool then_end_item)
{
    item it;
    if (starved_) {
        it.st = status::end_of_data;
        return it;
    }
    try {
        skip_blanks();
        it.line = line_;
        if (at_end()) {
            it.st = status::end_of_data;
            return it;
        }
        const std::size_t start = pos_;
        while (!at_end()) {
            const char c = bytes_[pos_];
            if (is_blank(c) || c == ',' || c == '\r' || c == '\n')
                break;
            ++pos_;
        }
        it.text.assign(bytes_.substr(start, pos_ - start));
    } catch (const starved_error&) {
        starved_ = true;
        it.st = status::end_of_data;
        return it;
    }
    it.st = it.text.empty() ? status::ok : parse_number_item(it.text, it.number);
    if (it.st == status::ok && then_end_item)
        end_item();
    return it;
}

item_reader::item item_reader::read_text()
{
    item it;
    if (starved_) {
        it.st = status::end_of_data;
        return it;
    }
    try {
        skip_blanks();
        it.line = line_;
        if (at_end()) {
            it.st = status::end_of_data;
            return it;
        }
        if (bytes_[pos_] == '"') {
            const std::size_t start = ++pos_;
            while (!at_end() && bytes_[pos_] != '"')
                ++pos_;
            if (pos_ >= bytes_.size()) {
                it.st = status::open_quote;
                return it;
            }
            it.text.assign(bytes_.substr(start, pos_ - start));
            ++pos_;
            // Line ends inside the quotes still count, so later messages name the right line.
            for (std::size_t k = 0; k < it.text.size(); ++k)
                if (it.text[k] == '\n' || (it.text[k] == '\r' && (k + 1 == it.text.size() || it.text[k + 1] != '\n')))
                    ++line_;
        } else {
            const std::size_t start = pos_;
            while (!at_end()) {
                const char c = bytes_[pos_];
                if (c == ',' || c == '\r' || c == '\n')
                    break;
                ++pos_;
            }
            std::size_t stop = pos_;
            while (stop > start && is_blank(bytes_[stop - 1]))
                --stop;
            it.text.assign(bytes_.substr(start, stop - start));
        }
    } catch (const starved_error&) {
        starved_ = true;
        it.st = status::end_of_data;
        return it;
    }
    end_item();
    return it;
}

std::string wave_error_message(const wave_error& e, std::string_view file_name)
{
    static constexpr const char* header_names[] = {"信号频率", "信号频率的单位", "采样频率", "采样频率的单位"};
    const std::string file = std::string("文件 “") + std::string(file_name) + "” ";
    const std::string line = std::to_string(e.line);
    switch (e.fault) {
    case wave_fault::none:
        return {};
    case wave_fault::empty_file:
        return file + "是空的，不是波形文件。";
    case wave_fault::missing_header: {
        const int n = std::clamp(e.line, 1, 4);
        return file + "的格式不对：文件提前结束，缺少第 " + std::to_string(n) + " 行（" + header_names[n - 1] + "）。";
    }
    case wave_fault::not_number:
        return file + "的格式不对：第 " + line + " 行 “" + e.item + "” 不是数字。";
    case wave_fault::out_of_range:
        return file + "的格式不对：第 " + line + " 行的数 “" + e.item + "” 超出了单精度浮点数的范围。";
    case wave_fault::open_quote:
        return file + "的格式不对：第 " + line + " 行的引号没有配对。";
    case wave_fault::too_many_samples:
        return file + "的采样数据超过 800 个。";
    case wave_fault::no_terminator:
        return file + "缺少结束标记 800。";
    }
    return {};
}

wave_load parse_wave_file(std::string_view bytes)
{
    return parse_wave_prefix(bytes, true);
}

wave_load parse_wave_prefix(std::string_view bytes, bool complete)
{
    wave_load out;
    if (bytes.empty()) {
        if (complete)
            out.error.fault = wave_fault::empty_file;
        else
            out.need_more = true;
        return out;
    }

    // Editors on other systems often put a UTF-8 byte order mark in front; it is no item.
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (!complete && bytes.size() < bom.size() && bom.substr(0, bytes.size()) == bytes) {
        out.need_more = true;
        return out;
    }
    if (bytes.substr(0, bom.size()) == bom)
        bytes.remove_prefix(bom.size());

    item_reader r(bytes, complete);
    wave_data d;

    // Each check returns false when the load must stop; out says why.
    auto check = [&](const item_reader::item& it, int header_line) {
        if (r.starved()) {
            out.need_more = true;
            return false;
        }
        switch (it.st) {
        case item_reader::status::ok:
            return true;
        case item_reader::status::end_of_data:
            if (header_line > 0) {
                out.error.fault = wave_fault::missing_header;
                out.error.line = header_line;
            } else {
                out.error.fault = wave_fault::no_terminator;
            }
            return false;
        case item_reader::status::not_number:
            out.error.fault = wave_fault::not_number;
            break;
        case item_reader::status::out_of_range:
            out.error.fault = wave_fault::out_of_range;
            break;
        case item_reader::status::open_quote:
            out.error.fault = wave_fault::open_quote;
            break;
        }
        out.error.line = it.line;
        out.error.item = printable(it.text);
        return false;
    };

    auto it = r.read_number();
    if (!check(it, 1))
        return out;
    d.signal_freq = it.number;
    it = r.read_text();
    if (!check(it, 2))
        return out;
    d.signal_unit = std::move(it.text);
    it = r.read_number();
    if (!check(it, 3))
        return out;
    d.sample_freq = it.number;
    it = r.read_text();
    if (!check(it, 4))
        return out;
    d.sample_unit = std::move(it.text);

    d.samples.reserve(64);
    for (;;) {
        // The delimiter after the terminator is not needed: nothing after it is read.
        it = r.read_number(false);
        if (!check(it, 0))
            return out;
        if (it.number == wave_terminator)
            break;
        if (d.samples.size() == static_cast<std::size_t>(max_file_samples)) {
            out.error.fault = wave_fault::too_many_samples;
            return out;
        }
        d.samples.push_back(it.number);
        r.end_item();
        if (r.starved()) {
            out.need_more = true;
            return out;
        }
    }
    out.data = std::move(d);
    return out;
}

void apply_wave_load(scope_state& s, const wave_data& d)
{
    // The parser never yields more than 800 values; a hand-built wave_data is cut there so the
    // slot after the last value stays inside the buffer.
    const std::size_t k = std::min(d.samples.size(), static_cast<std::size_t>(max_file_samples));
    s.signal_freq = d.signal_freq;
    s.signal_unit = d.signal_unit;
    s.sample_freq = d.sample_freq;
    s.sample_unit = d.sample_unit;
    std::copy_n(d.samples.begin(), k, s.sample_buf.begin());
    s.sample_buf[k] = 0.0f;
    s.trace_end = static_cast<std::int16_t>(static_cast<int>(k) - 1);
}

} // namespace dso
