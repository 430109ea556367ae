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

// ---- number_form -----------------------------------------------------------------------------

void number_form::clear()
{
    state_ = at::begin;
    negative_ = exp_negative_ = sticky_ = false;
    digits_ = 0;
    kept_ = 0;
    exp10_ = exp_value_ = 0;
}

// A mantissa digit: leading zeros move the point only, then up to sig_'s size are kept, and
// the rest only tell whether a non-zero digit was dropped.
inline void number_form::mantissa_digit(char c, bool fraction)
{
    ++digits_;
    if (kept_ == 0 && c == '0') {
        exp10_ -= fraction ? 1 : 0;
    } else if (kept_ < static_cast<int>(sig_.size())) {
        sig_[static_cast<std::size_t>(kept_++)] = c;
        exp10_ -= fraction ? 1 : 0;
    } else {
        sticky_ = sticky_ || c != '0';
        exp10_ += fraction ? 0 : 1;
    }
}

// Each state takes its whole run of bytes at once: the item may come in pieces of any size.
void number_form::add(std::string_view part)
{
    constexpr long long exp_cap = 1'000'000'000'000LL;
    const char* p = part.data();
    const char* const e = p + part.size();
    while (p != e) {
        switch (state_) {
        case at::begin:
            state_ = at::int_part;
            if (*p == '+' || *p == '-')
                negative_ = *p++ == '-';
            break;
        case at::int_part:
        case at::frac_part: {
            const bool fraction = state_ == at::frac_part;
            while (p != e && is_digit(*p))
                mantissa_digit(*p++, fraction);
            if (p == e)
                return;
            const char c = *p++;
            if (c == '.' && !fraction)
                state_ = at::frac_part;
            else if ((c == 'e' || c == 'E') && digits_ > 0)
                state_ = at::exp_begin;
            else
                state_ = at::bad;
            break;
        }
        case at::exp_begin:
            state_ = at::exp_sign;
            if (*p == '+' || *p == '-')
                exp_negative_ = *p++ == '-';
            break;
        case at::exp_sign:
        case at::exp_digits:
            for (; p != e && is_digit(*p); ++p) {
                exp_value_ = std::min(exp_cap, exp_value_ * 10 + (*p - '0'));
                state_ = at::exp_digits;
            }
            if (p != e)
                state_ = at::bad;
            break;
        case at::bad:
            return;
        }
    }
}

wave_item::status number_form::value(float& out) const
{
    if (state_ == at::bad || state_ == at::exp_begin || state_ == at::exp_sign || digits_ == 0)
        return wave_item::status::not_number;
    if (kept_ == 0) {
        out = negative_ ? -0.0f : 0.0f;
        return wave_item::status::ok;
    }
    const long long exp = exp10_ + (exp_negative_ ? -exp_value_ : exp_value_);
    if (!sticky_ && kept_ <= 9 && exp >= -10 && exp <= 10) {
        std::uint32_t x = 0;
        for (int i = 0; i < kept_; ++i)
            x = x * 10 + static_cast<std::uint32_t>(sig_[static_cast<std::size_t>(i)] - '0');
        // A whole number of up to 9 digits, the form of every value a save writes, is exact in 32
        // bits; so are a mantissa up to 2^24 and a power of ten up to 10^10 in a float, and one
        // multiplication or division of exact operands rounds correctly.
        static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        if (exp == 0 || x <= (1u << 24)) {
            float f = static_cast<float>(x);
            if (exp > 0)
                f *= powers[exp];
            else if (exp < 0)
                f /= powers[-exp];
            out = negative_ ? -f : f;
            return wave_item::status::ok;
        }
    }
    // The same value as a short text: the kept digits, one more non-zero digit standing for those
    // dropped (enough to round as the whole would), and the exponent.
    std::array<char, 1 + std::tuple_size_v<decltype(sig_)> + 1 + 1 + 24> t;
    char* p = t.data();
    if (negative_)
        *p++ = '-';
    p = std::copy_n(sig_.data(), kept_, p);
    if (sticky_)
        *p++ = '1';
    *p++ = 'e';
    p = std::to_chars(p, t.data() + t.size(), sticky_ ? exp - 1 : exp).ptr;
    const char* const first = t.data();
    float f = 0.0f;
    if (const auto r = std::from_chars(first, p, f); r.ec == std::errc{} && r.ptr == p) {
        out = f;
        return wave_item::status::ok;
    }
    // Out of the float's range: too large is an error, too small rounds to (signed) zero. Where
    // even a double cannot hold it, the place of the first significant digit tells which.
    double d = 0.0;
    const auto rd = std::from_chars(first, p, d);
    const bool too_large = rd.ec == std::errc{} ? std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())
                                                : kept_ + exp > 0;
    if (too_large)
        return wave_item::status::out_of_range;
    out = rd.ec == std::errc{} ? static_cast<float>(d) : (negative_ ? -0.0f : 0.0f);
    return wave_item::status::ok;
}

wave_item::status parse_number_item(std::string_view text, float& value)
{
    number_form f;
    f.add(text);
    return f.value(value);
}

// ---- item_scanner ----------------------------------------------------------------------------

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
    number_.clear();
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
    if (item_.text.empty())
        item_.number = 0.0f;  // an empty item
    else
        item_.st = number_.value(item_.number);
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
        progress p = progress::complete;
        switch (phase_) {
        case phase::done: return true;
        case phase::lead_blanks: p = lead_blanks(in); break;
        case phase::number_body: p = number_body(in); break;
        case phase::text_body: p = text_body(in); break;
        case phase::quoted_body: p = quoted_body(in); break;
        case phase::trail_blanks: p = trail_blanks(in); break;
        case phase::after_cr: p = after_cr(in); break;
        }
        if (p != progress::next_phase)
            return p == progress::complete;
    }
}

// Blanks, then the item's first byte decides how it is read.
item_scanner::progress item_scanner::lead_blanks(std::string_view& in)
{
    if (!skip_blanks(in))
        return progress::more_input;
    item_.line = line_;
    if (step_ == step::number) {
        phase_ = phase::number_body;
    } else if (in.front() == '"') {
        in.remove_prefix(1);
        phase_ = phase::quoted_body;
    } else {
        phase_ = phase::text_body;
    }
    return progress::next_phase;
}

// Up to a blank, a comma or a line end, through number_form; the first bytes are kept for a
// message.
item_scanner::progress item_scanner::number_body(std::string_view& in)
{
    std::size_t i = 0;
    while (i < in.size() && !number_ends[static_cast<unsigned char>(in[i])])
        ++i;
    const std::string_view part = in.substr(0, i);
    in.remove_prefix(i);
    number_.add(part);
    item_len_ += part.size();
    item_.text.append(part.substr(0, number_head_bytes - std::min(item_.text.size(), number_head_bytes)));
    // No number any more, and longer than its kept text: nothing further can change the
    // verdict, so the rest (of a file of junk, say) is never read.
    if (in.empty() && !(number_.refused() && item_len_ > number_head_bytes))
        return progress::more_input;
    complete_number();
    return progress::complete;
}

// Up to a comma or a line end; the blanks just before it are no part of the text.
item_scanner::progress item_scanner::text_body(std::string_view& in)
{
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
            return progress::complete;
        }
    }
    // Blanks at the end are held back: those just before the line end are no part of it.
    const std::string_view blanks = in.substr(last, i - last);
    pending_blanks_ += blanks.size();
    held_.append(blanks.substr(0, max_unit_bytes + 1 - std::min(held_.size(), max_unit_bytes + 1)));
    in.remove_prefix(i);
    if (in.empty())
        return progress::more_input;
    complete_text();
    return progress::complete;
}

// Up to the closing quote, line ends and all.
item_scanner::progress item_scanner::quoted_body(std::string_view& in)
{
    const std::size_t q = in.find('"');
    const std::string_view part = in.substr(0, q);
    quoted_line_ends(part);
    keep_text(part);
    if (q == std::string_view::npos) {
        in = {};
        return progress::more_input;
    }
    in.remove_prefix(q + 1);
    if (quote_cr_)
        ++quoted_lines_;  // a CR just before the closing quote ends a line of its own
    line_ += quoted_lines_;
    complete_text();
    return progress::complete;
}

// end_item: blanks, then one comma or one line end if it comes next.
item_scanner::progress item_scanner::trail_blanks(std::string_view& in)
{
    if (!skip_blanks(in))
        return progress::more_input;
    const char c = in.front();
    if (c == ',' || c == '\n') {
        in.remove_prefix(1);
        line_ += c == '\n';
    } else if (c == '\r') {
        in.remove_prefix(1);
        ++line_;
        phase_ = phase::after_cr;
        return progress::next_phase;
    }
    phase_ = phase::done;
    return progress::complete;
}

// An LF right after a CR belongs to it.
item_scanner::progress item_scanner::after_cr(std::string_view& in)
{
    if (in.empty())
        return progress::more_input;
    if (in.front() == '\n')
        in.remove_prefix(1);
    phase_ = phase::done;
    return progress::complete;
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
