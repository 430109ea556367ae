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

// Takes the blanks at the front of `in`; true when something else follows them there.
bool skip_blanks(std::string_view& in)
{
    std::size_t i = 0;
    while (i < in.size() && is_blank(in[i]))
        ++i;
    in.remove_prefix(i);
    return !in.empty();
}

// The bytes that end a number item.
constexpr std::array<bool, 256> make_number_ends()
{
    std::array<bool, 256> t{};
    for (const unsigned char c : {' ', '\t', ',', '\r', '\n'})
        t[c] = true;
    return t;
}
constexpr std::array<bool, 256> number_ends = make_number_ends();

// A number item up to this long is kept whole and parsed as it stands; the bytes of a longer
// one stream through item_scanner::long_number, and only this many are kept for a message.
constexpr std::size_t number_head_bytes = 128;

// Up to 9 digits with an optional sign, the form of every value a save writes into line 5:
// exact in 32 bits, and converted to the nearest float, as from_chars would.
bool small_integer(std::string_view t, float& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        i = 1;
    }
    const std::size_t n = t.size() - i;
    if (n == 0 || n > 9)
        return false;
    std::uint32_t x = 0;
    for (; i < t.size(); ++i) {
        const unsigned d = static_cast<unsigned char>(t[i]) - unsigned{'0'};
        if (d > 9)
            return false;
        x = x * 10 + d;
    }
    const auto f = static_cast<float>(x);
    value = negative ? -f : f;
    return true;
}

} // namespace

std::string wave_file_head(const scope_state& s)
{
    std::string out;
    out.reserve(s.signal_unit.size() + s.sample_unit.size() + 48);
    out += number_line(s.signal_freq);
    text_line(out, s.signal_unit);
    out += number_line(s.sample_freq);
    text_line(out, s.sample_unit);
    return out;
}

std::string wave_file_bytes(const scope_state& s, const receive_log& log)
{
    std::string out = wave_file_head(s);
    out.reserve(out.size() + log.size() + wave_file_tail.size());
    log.for_each_piece([&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    out.append(wave_file_tail);
    return out;
}

wave_item::status parse_number_item(std::string_view text, float& value)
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
        return wave_item::status::not_number;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exp_digits = 0;
        for (; i < text.size() && is_digit(text[i]); ++i)
            ++exp_digits;
        if (exp_digits == 0)
            return wave_item::status::not_number;
    }
    if (i != text.size())
        return wave_item::status::not_number;

    const bool negative = text.front() == '-';
    const std::string_view body = text.front() == '+' ? text.substr(1) : text;
    const char* first = body.data();
    const char* last = body.data() + body.size();
    float f = 0.0f;
    auto r = std::from_chars(first, last, f);
    if (r.ec == std::errc{} && r.ptr == last) {
        value = f;
        return wave_item::status::ok;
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
        return wave_item::status::out_of_range;
    value = rd.ec == std::errc{} ? static_cast<float>(d) : (negative ? -0.0f : 0.0f);
    return wave_item::status::ok;
}

// ---- item_scanner ----------------------------------------------------------------------------

void item_scanner::long_number::add(std::string_view part)
{
    constexpr long long exp_cap = 1'000'000'000'000LL;
    for (const char c : part) {
        const bool digit = is_digit(c);
        switch (state) {
        case at::begin:
            if (c == '+' || c == '-') {
                negative = c == '-';
                state = at::int_part;
                continue;
            }
            state = at::int_part;
            [[fallthrough]];
        case at::int_part:
            if (digit) {
                ++digits;
                if (kept == 0 && c == '0')
                    continue;  // a leading zero
                if (kept < static_cast<int>(sig.size()))
                    sig[static_cast<std::size_t>(kept++)] = c;
                else {
                    sticky = sticky || c != '0';
                    ++exp10;
                }
            } else if (c == '.') {
                state = at::frac_part;
            } else if ((c == 'e' || c == 'E') && digits > 0) {
                state = at::exp_begin;
            } else {
                state = at::bad;
            }
            break;
        case at::frac_part:
            if (digit) {
                ++digits;
                if (kept == 0 && c == '0') {
                    --exp10;
                } else if (kept < static_cast<int>(sig.size())) {
                    sig[static_cast<std::size_t>(kept++)] = c;
                    --exp10;
                } else {
                    sticky = sticky || c != '0';
                }
            } else if ((c == 'e' || c == 'E') && digits > 0) {
                state = at::exp_begin;
            } else {
                state = at::bad;
            }
            break;
        case at::exp_begin:
            if (c == '+' || c == '-') {
                exp_negative = c == '-';
                state = at::exp_sign;
                break;
            }
            [[fallthrough]];
        case at::exp_sign:
        case at::exp_digits:
            if (digit) {
                exp_value = std::min(exp_cap, exp_value * 10 + (c - '0'));
                state = at::exp_digits;
            } else {
                state = at::bad;
            }
            break;
        case at::bad:
            return;
        }
    }
}

wave_item::status item_scanner::long_number::value(float& out) const
{
    if (state == at::bad || state == at::exp_begin || state == at::exp_sign || digits == 0)
        return wave_item::status::not_number;
    if (kept == 0) {
        out = negative ? -0.0f : 0.0f;
        return wave_item::status::ok;
    }
    // The same value as a short text: the kept digits, one more non-zero digit standing for
    // those dropped (enough to round as the whole would), and the exponent.
    std::string t;
    if (negative)
        t.push_back('-');
    t.append(sig.data(), static_cast<std::size_t>(kept));
    long long e = exp10 + (exp_negative ? -exp_value : exp_value);
    if (sticky) {
        t.push_back('1');
        --e;
    }
    t.push_back('e');
    t += std::to_string(e);
    return parse_number_item(t, out);
}

void item_scanner::start(step s)
{
    step_ = s;
    if (s == step::end_item) {
        phase_ = phase::trail_blanks;
        return;
    }
    phase_ = phase::lead_blanks;
    item_.st = wave_item::status::ok;
    item_.line = line_;
    item_.text.clear();
    item_.number = 0.0f;
    item_len_ = 0;
    pending_blanks_ = 0;
    held_.clear();
    quoted_lines_ = 0;
    quote_cr_ = false;
    long_number_ = false;
}

// A text item is kept up to max_unit_bytes; past that only its length is counted.
void item_scanner::keep_text(std::string_view part)
{
    item_len_ += part.size();
    const std::size_t room = max_unit_bytes - std::min(item_.text.size(), max_unit_bytes);
    item_.text.append(part.substr(0, room));
}

// Line ends inside quotes count, so later messages name the right line; they are added once
// the closing quote is found.
void item_scanner::quoted_line_ends(std::string_view part)
{
    for (const char c : part) {
        if (quote_cr_) {
            ++quoted_lines_;
            quote_cr_ = false;
            if (c == '\n')
                continue;
        }
        if (c == '\r')
            quote_cr_ = true;
        else if (c == '\n')
            ++quoted_lines_;
    }
}

void item_scanner::complete_number()
{
    phase_ = phase::done;
    if (long_number_)
        item_.st = long_.value(item_.number);
    else if (item_.text.empty())
        item_.number = 0.0f;  // an empty item
    else if (!small_integer(item_.text, item_.number))
        item_.st = parse_number_item(item_.text, item_.number);
}

void item_scanner::complete_text()
{
    phase_ = phase::done;
    if (item_len_ > max_unit_bytes)
        item_.st = wave_item::status::too_long;
}

bool item_scanner::feed(std::string_view& in)
{
    for (;;) {
        switch (phase_) {
        case phase::done:
            return true;

        case phase::lead_blanks: {
            if (!skip_blanks(in))
                return false;
            item_.line = line_;
            if (step_ == step::number) {
                phase_ = phase::number_body;
            } else if (in.front() == '"') {
                in.remove_prefix(1);
                phase_ = phase::quoted_body;
            } else {
                phase_ = phase::text_body;
            }
            break;
        }

        case phase::number_body: {
            std::size_t i = 0;
            while (i < in.size() && !number_ends[static_cast<unsigned char>(in[i])])
                ++i;
            const std::string_view part = in.substr(0, i);
            in.remove_prefix(i);
            if (!long_number_ && item_.text.size() + part.size() > number_head_bytes) {
                long_number_ = true;
                long_ = long_number{};
                long_.add(item_.text);
            }
            if (long_number_) {
                long_.add(part);
                item_.text.append(part.substr(0, number_head_bytes - std::min(item_.text.size(), number_head_bytes)));
                // No number any more, and its kept text is full: nothing further can change the
                // verdict, so the rest (of a file of junk, say) is never read.
                if (long_.state == long_number::at::bad) {
                    complete_number();
                    return true;
                }
            } else {
                item_.text.append(part);
            }
            if (in.empty())
                return false;
            complete_number();
            return true;
        }

        case phase::text_body: {
            std::size_t i = 0;
            std::size_t last = 0;  // end of the last byte in this piece that is no blank
            for (; i < in.size(); ++i) {
                const char c = in[i];
                if (c == ',' || c == '\r' || c == '\n')
                    break;
                if (!is_blank(c))
                    last = i + 1;
            }
            if (last > 0) {
                // Blanks held back from an earlier piece stand inside the text after all.
                item_len_ += pending_blanks_ - held_.size();
                keep_text(held_);
                held_.clear();
                pending_blanks_ = 0;
                keep_text(in.substr(0, last));
                if (item_len_ > max_unit_bytes) {
                    complete_text();  // too long already, whatever follows
                    return true;
                }
            }
            // Blanks at the end are held back: those just before the line end are no part of it.
            const std::string_view blanks = in.substr(last, i - last);
            pending_blanks_ += blanks.size();
            held_.append(blanks.substr(0, max_unit_bytes + 1 - std::min(held_.size(), max_unit_bytes + 1)));
            in.remove_prefix(i);
            if (in.empty())
                return false;
            complete_text();
            return true;
        }

        case phase::quoted_body: {
            const std::size_t q = in.find('"');
            const std::string_view part = in.substr(0, q);
            quoted_line_ends(part);
            keep_text(part);
            if (q == std::string_view::npos) {
                in = {};
                return false;
            }
            in.remove_prefix(q + 1);
            if (quote_cr_)
                ++quoted_lines_;  // a CR just before the closing quote ends a line of its own
            line_ += quoted_lines_;
            complete_text();
            return true;
        }

        case phase::trail_blanks: {
            if (!skip_blanks(in))
                return false;
            const char c = in.front();
            if (c == ',' || c == '\n') {
                in.remove_prefix(1);
                line_ += c == '\n';
            } else if (c == '\r') {
                in.remove_prefix(1);
                ++line_;
                phase_ = phase::after_cr;
                break;
            }
            phase_ = phase::done;
            return true;
        }

        case phase::after_cr:
            if (in.empty())
                return false;
            if (in.front() == '\n')
                in.remove_prefix(1);
            phase_ = phase::done;
            return true;
        }
    }
}

void item_scanner::finish()
{
    switch (phase_) {
    case phase::lead_blanks:
        item_.st = wave_item::status::end_of_data;
        break;
    case phase::number_body:
        complete_number();
        break;
    case phase::text_body:
        complete_text();
        break;
    case phase::quoted_body:
        item_.st = wave_item::status::open_quote;
        break;
    case phase::trail_blanks:
    case phase::after_cr:
    case phase::done:
        break;
    }
    phase_ = phase::done;
}

// ---- item_reader -----------------------------------------------------------------------------

void item_reader::run(item_scanner::step s)
{
    scan_.start(s);
    if (!scan_.feed(rest_))
        scan_.finish();
}

wave_item item_reader::read_number(bool then_end_item)
{
    run(item_scanner::step::number);
    wave_item it = scan_.result();
    if (it.st == wave_item::status::ok && then_end_item)
        end_item();
    return it;
}

wave_item item_reader::read_text()
{
    run(item_scanner::step::text);
    wave_item it = scan_.result();
    if (it.st == wave_item::status::ok)
        end_item();
    return it;
}

void item_reader::end_item()
{
    run(item_scanner::step::end_item);
}

// ---- wave_reader -----------------------------------------------------------------------------

namespace {
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view cr_cr_lf = "\r\r\n";
} // namespace

wave_reader::wave_reader()
{
    scan_.start(item_scanner::step::number);
}

void wave_reader::fail(wave_fault f, long long line, std::string_view item)
{
    verdict_ = true;
    error_.fault = f;
    error_.line = line;
    error_.item = printable(item);
}

void wave_reader::take_result()
{
    const wave_item& it = scan_.result();
    if (in_end_item_) {
        in_end_item_ = false;
        scan_.start(next_item_ == 1 || next_item_ == 3 ? item_scanner::step::text : item_scanner::step::number);
        return;
    }
    switch (it.st) {
    case wave_item::status::ok:
        break;
    case wave_item::status::end_of_data:
        if (next_item_ < 4)
            fail(wave_fault::missing_header, next_item_ + 1);
        else
            fail(wave_fault::no_terminator, 0);
        return;
    case wave_item::status::not_number:
        fail(wave_fault::not_number, it.line, it.text);
        return;
    case wave_item::status::out_of_range:
        fail(wave_fault::out_of_range, it.line, it.text);
        return;
    case wave_item::status::open_quote:
        fail(wave_fault::open_quote, it.line);
        return;
    case wave_item::status::too_long:
        fail(wave_fault::unit_too_long, it.line);
        return;
    }
    switch (next_item_) {
    case 0:
        data_.signal_freq = it.number;
        break;
    case 1:
        data_.signal_unit = it.text;
        break;
    case 2:
        data_.sample_freq = it.number;
        break;
    case 3:
        data_.sample_unit = it.text;
        break;
    default:
        // The delimiter after the terminator is not needed: nothing after it is read.
        if (it.number == wave_terminator) {
            verdict_ = true;
            return;
        }
        ring_[ring_pos_] = it.number;
        ring_pos_ = ring_pos_ + 1 == ring_.size() ? 0 : ring_pos_ + 1;
        ++count_;
        break;
    }
    next_item_ = std::min(next_item_ + 1, 4);
    in_end_item_ = true;
    scan_.start(item_scanner::step::end_item);
}

bool wave_reader::feed_items(std::string_view bytes)
{
    std::string_view in = bytes;
    for (;;) {
        if (next_item_ == 4 && !in_end_item_)
            scan_.plain_numbers(in, [this](float v) {
                if (v == wave_terminator)
                    return false;  // the steps read it, and stop there
                ring_[ring_pos_] = v;
                ring_pos_ = ring_pos_ + 1 == ring_.size() ? 0 : ring_pos_ + 1;
                ++count_;
                return true;
            });
        if (!scan_.feed(in))
            break;
        take_result();
        if (verdict_)
            break;
    }
    const std::string_view taken = bytes.substr(0, bytes.size() - in.size());
    if (taken.empty())
        return !verdict_;

    // Lines that end in CR CR LF read as lines with an empty line after each; the real fault is
    // the line ends, and it comes before whatever else the reader stopped at.
    char seam[4] = {last_[0], last_[1], taken[0], taken.size() > 1 ? taken[1] : '\0'};
    const bool doubled = std::string_view(seam, taken.size() > 1 ? 4 : 3).find(cr_cr_lf) != std::string_view::npos ||
                         taken.find(cr_cr_lf) != std::string_view::npos;
    if (taken.size() >= 2) {
        last_[0] = taken[taken.size() - 2];
        last_[1] = taken.back();
    } else {
        last_[0] = last_[1];
        last_[1] = taken.back();
    }
    if (doubled) {
        verdict_ = true;
        error_ = wave_error{wave_fault::cr_cr_lf, 0, {}};
    }
    return !verdict_;
}

bool wave_reader::feed(std::string_view bytes)
{
    if (verdict_)
        return false;
    if (bytes.empty())
        return true;
    any_bytes_ = true;
    // Editors on other systems often put a UTF-8 byte order mark in front; it is no item. Bytes
    // that only looked like its start are the file's first bytes.
    if (bom_seen_ >= 0) {
        while (bom_seen_ < 3 && !bytes.empty() && bytes.front() == byte_order_mark[static_cast<std::size_t>(bom_seen_)]) {
            ++bom_seen_;
            bytes.remove_prefix(1);
        }
        if (bom_seen_ < 3 && bytes.empty())
            return true;
        const int matched = bom_seen_;
        bom_seen_ = -1;
        if (matched < 3 && matched > 0 && !feed_items(byte_order_mark.substr(0, static_cast<std::size_t>(matched))))
            return false;
    }
    return feed_items(bytes);
}

wave_load wave_reader::finish()
{
    if (bom_seen_ > 0 && bom_seen_ < 3) {
        const int matched = bom_seen_;
        bom_seen_ = -1;
        feed_items(byte_order_mark.substr(0, static_cast<std::size_t>(matched)));
    }
    if (!any_bytes_ && !verdict_) {
        verdict_ = true;
        error_.fault = wave_fault::empty_file;
    }
    while (!verdict_) {
        scan_.finish();
        take_result();
    }

    wave_load out;
    if (error_.fault != wave_fault::none) {
        out.error = error_;
        return out;
    }
    wave_data d = data_;
    d.total_samples = count_;
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(count_, max_file_samples));
    d.samples.resize(k);
    // The oldest of the last 800 values sits where the next would have gone.
    const std::size_t oldest = count_ > max_file_samples ? ring_pos_ : 0;
    for (std::size_t i = 0; i < k; ++i)
        d.samples[i] = ring_[(oldest + i) % max_file_samples];
    out.data = std::move(d);
    return out;
}

wave_load parse_wave_file(std::string_view bytes)
{
    wave_reader r;
    r.feed(bytes);
    return r.finish();
}

void apply_wave_load(scope_state& s, const wave_data& d)
{
    // The reader never yields more than 800 values; a hand-built wave_data is cut there so the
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
