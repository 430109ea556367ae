// SPDX-License-Identifier: MIT
#pragma once

// The waveform text file, as bytes: the writer, the item reader and the load. No Qt, no files:
// file_io opens and writes the real files, the window's file commands drive the dialogs.
//
// The file is six lines, each ended by CR LF: the signal frequency, its unit, the sampling
// frequency, its unit, the receive log, and the terminator "800". Numbers are written by
// dso::number_text with one blank before a non-negative number and one blank after every number;
// texts are written as the bytes they are (UTF-8).
//
// The reader takes the file in pieces of any size, in one pass: its memory does not grow with
// the file (the last 800 values, the two units and the start of the item being read).

#include "receive_log.h"
#include "scope_state.h"

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dso {

// Lines 1 to 4 as a save writes them: both frequencies and their units.
std::string wave_file_head(const scope_state& s);
// What follows the receive log: its line end, then line 6.
inline constexpr std::string_view wave_file_tail = "\r\n800\r\n";
// The whole file that a save writes.
std::string wave_file_bytes(const scope_state& s, const receive_log& log);

// A unit text longer than this is refused: no instrument has such a unit, and it keeps a file of
// junk from filling memory through one endless line.
inline constexpr std::size_t max_unit_bytes = 4096;

// How delimited items are read:
//  - blanks (space, tab) before an item are skipped;
//  - a number item runs up to a blank, a comma or a line end; a text item up to a comma or a
//    line end, with the blanks just before that dropped; a text item that begins with a double
//    quote runs to the next double quote instead, and the quotes are not part of it;
//  - after an item, blanks are skipped, then one comma or one line end is consumed if it comes
//    next (end_item);
//  - an item whose comma or line end comes before anything else is empty: 0 or the empty text.
// A line end is CR LF, and also a lone LF (files edited on Linux) or a lone CR (old Mac
// editors); CR LF counts once.
//
// item_scanner reads one step at a time from pieces of input as they come; item_reader reads
// the items of one complete text.
struct wave_item {
    enum class status {
        ok,
        end_of_data,   // only blanks are left: there is no item
        not_number,    // the text of a number item is not a decimal number
        out_of_range,  // a decimal number outside the range of a 32-bit float
        open_quote,    // a quoted text with no closing quote
        too_long,      // a text item longer than max_unit_bytes
    };

    status st = status::ok;
    long long line = 1;  // 1-based line on which the item starts
    std::string text;    // a text item's text; a number item's first bytes (for messages)
    float number = 0.0f;
};

// The one reader of a number item's form: an optional sign, digits with an optional "." and
// fraction, and an optional exponent (E or e, optional sign, digits), with at least one digit
// before the exponent. It takes the item in pieces as they come and keeps only what decides
// its value: up to 200 significant digits, whether a non-zero digit was dropped after them, and
// the decimal exponent. Independent of the C locale.
class number_form {
public:
    // Ready for the next item; the digits' buffer is left as it is, only the kept ones are read.
    void clear();
    void add(std::string_view part);
    // No number, whatever else comes.
    bool refused() const { return state_ == at::bad; }
    // ok and the value: correctly rounded, a value too small for a float reads as (signed) 0;
    // else not_number, or out_of_range for a value too large for a float.
    wave_item::status value(float& out) const;

private:
    enum class at : std::uint8_t { begin, int_part, frac_part, exp_begin, exp_sign, exp_digits, bad };
    void mantissa_digit(char c, bool fraction);

    at state_ = at::begin;
    bool negative_ = false;
    bool exp_negative_ = false;
    bool sticky_ = false;      // a non-zero digit was dropped after the kept ones
    std::uint64_t digits_ = 0;  // all digits of the mantissa, significant or not
    int kept_ = 0;
    std::array<char, 200> sig_;  // the first kept_ are set
    long long exp10_ = 0;  // the value is sig_ as a whole number x 10^(exp10_ + exponent)
    long long exp_value_ = 0;
};

class item_scanner {
public:
    enum class step { number, text, end_item };

    // Starts the next step. Its result is valid once feed() returned true or finish() ran.
    void start(step s);
    // Reads from the front of `in` as far as the step needs, removing what it took. True when
    // the step is complete; false when it took all of `in` and needs more. An item that is
    // already sure to be refused (a number item that cannot be one, past its kept text; a unit
    // past max_unit_bytes) completes there, and the rest of it is not read.
    bool feed(std::string_view& in);
    // The input has ended: completes the step.
    void finish();

    const wave_item& result() const { return item_; }
    long long line() const { return line_; }

    // At the start of a number step: reads the plain values that stand whole in `in` (up to 9
    // digits, no sign, point or exponent, each with its end_item), the form of every value a save
    // writes, and hands each to store(float), which returns false to stop before that value. It
    // stops at anything else, which the steps then read; the result is as if they had read all.
    template <class F>
    void plain_numbers(std::string_view& in, F&& store);

private:
    static const char* plain_digits(const char* q, const char* e, std::uint32_t& v);
    static const char* plain_item_end(const char* d, const char* e, long long& lines);

    enum class phase : std::uint8_t {
        lead_blanks,   // before a number or a text
        number_body,
        text_body,
        quoted_body,
        trail_blanks,  // end_item: blanks, then one comma or line end
        after_cr,      // end_item took a CR: an LF right after it belongs to it
        done,
    };

    // What one phase of feed() did with the input.
    enum class progress { more_input, complete, next_phase };
    progress lead_blanks(std::string_view& in);
    progress number_body(std::string_view& in);
    progress text_body(std::string_view& in);
    progress quoted_body(std::string_view& in);
    progress trail_blanks(std::string_view& in);
    progress after_cr(std::string_view& in);

    void complete_number();
    void complete_text();
    void keep_text(std::string_view part);
    void quoted_line_ends(std::string_view part);

    step step_ = step::number;
    phase phase_ = phase::done;
    wave_item item_;
    long long line_ = 1;
    std::uint64_t item_len_ = 0;     // bytes of the item so far
    std::uint64_t pending_blanks_ = 0;  // unquoted text: blanks not yet known to be inside it,
    std::string held_;                  // and the first of them as they are
    std::uint64_t quoted_lines_ = 0;    // quoted text: line ends inside it so far
    bool quote_cr_ = false;          // quoted text: its last byte was a CR
    number_form number_;             // number_body: the item read so far
};

// Up to 9 digits from q, the value in v, where input goes on after them: the end of the digits,
// else nullptr. Eight bytes are taken at once where they are there: where the digits end, then
// their value, without a branch per digit (the number of digits changes from one value to the
// next).
inline const char* item_scanner::plain_digits(const char* q, const char* e, std::uint32_t& v)
{
    if (std::endian::native == std::endian::little && e - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull, threes = 0x3030303030303030ull;
        // A byte is a digit when its high nibble is 3 and adding 6 keeps it so. A carry out of a
        // byte >= 0xFA only reaches bytes after the first that is no digit.
        const std::uint64_t not_digit = ((w & high) ^ threes) | (((w + 0x0606060606060606ull) & high) ^ threes);
        const int n = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
        if (n == 0 || n == 8)
            return nullptr;
        std::uint64_t x = (w - threes) << (8 * (8 - n));  // the digits, zeros in front
        x = x * 10 + (x >> 8);
        x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
             (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
        v = static_cast<std::uint32_t>(x);
        return q + n;
    }
    const char* d = q;
    v = 0;
    while (d < e && d - q < 10 && static_cast<unsigned>(*d - '0') < 10u)
        v = v * 10 + static_cast<unsigned>(*d++ - '0');
    if (d == q || d == e || d - q > 9)
        return nullptr;
    return d;
}

// The end_item after a plain value's digits at d: past it, with the line ends it took added to
// lines; nullptr when something else follows, or when what follows may go on in the next piece.
inline const char* item_scanner::plain_item_end(const char* d, const char* e, long long& lines)
{
    const char* t = d;
    if (*t == ' ' || *t == '\t') {
        while (t < e && (*t == ' ' || *t == '\t'))
            ++t;
        if (t == e)
            return nullptr;
    } else if (*t != ',' && *t != '\r' && *t != '\n') {
        return nullptr;
    }
    if (*t == ',') {
        ++t;
    } else if (*t == '\n') {
        ++t;
        ++lines;
    } else if (*t == '\r') {
        if (t + 1 == e)
            return nullptr;  // an LF may follow in the next piece
        t += t[1] == '\n' ? 2 : 1;
        ++lines;
    }
    return t;
}

template <class F>
void item_scanner::plain_numbers(std::string_view& in, F&& store)
{
    if (phase_ != phase::lead_blanks || step_ != step::number)
        return;
    const char* p = in.data();
    const char* const e = p + in.size();
    long long lines = 0;
    for (;;) {
        const char* q = p;
        while (q < e && (*q == ' ' || *q == '\t'))
            ++q;
        std::uint32_t v = 0;
        const char* const d = plain_digits(q, e, v);
        if (!d)
            break;
        const char* const t = plain_item_end(d, e, lines);
        if (!t || !store(static_cast<float>(v)))
            break;
        p = t;
    }
    line_ += lines;
    item_.line = line_;
    in.remove_prefix(static_cast<std::size_t>(p - in.data()));
}

class item_reader {
public:
    explicit item_reader(std::string_view bytes) : rest_(bytes) {}

    // Both consume the delimiter after the item (blanks, then one comma or line end); a number
    // read with then_end_item false leaves it for end_item(), or for good.
    wave_item read_number(bool then_end_item = true);
    wave_item read_text();
    void end_item();

    long long line() const { return scan_.line(); }

private:
    void run(item_scanner::step s);

    std::string_view rest_;
    item_scanner scan_;
};

// The text of a whole number item, read by number_form.
wave_item::status parse_number_item(std::string_view text, float& value);

// What a good file holds.
struct wave_data {
    float signal_freq = 0.0f;
    std::string signal_unit;
    float sample_freq = 0.0f;
    std::string sample_unit;
    std::vector<float> samples;       // the last values before the terminator, at most 800
    std::uint64_t total_samples = 0;  // how many values stood before the terminator
};

inline constexpr int max_file_samples = 800;
inline constexpr float wave_terminator = 800.0f;

enum class wave_fault {
    none,
    empty_file,      // no bytes at all
    missing_header,  // the file ends before one of the first four items; line = the item's number
    not_number,      // line = where the item starts, item = its text
    out_of_range,    // likewise
    open_quote,      // a unit text opened with a quote that is never closed
    unit_too_long,   // a unit text longer than max_unit_bytes
    no_terminator,   // the file ends before a value 800
    cr_cr_lf,        // lines end in CR CR LF: a file whose line ends were converted twice
};

struct wave_error {
    wave_fault fault = wave_fault::none;
    long long line = 0;  // 0 where no one line is to blame
    std::string item;    // the offending item, shortened and made printable
};

struct wave_load {
    std::optional<wave_data> data;  // set when the file is good
    wave_error error;               // set otherwise

    explicit operator bool() const { return data.has_value(); }
};

// Reads a file in pieces, in order. Everything is checked before anything could be stored: a bad
// file yields an error and no data, never half a load. The first value equal to 800 ends the
// sample list wherever it stands; nothing after it is read. A UTF-8 byte order mark in front is
// skipped.
class wave_reader {
public:
    wave_reader();

    // The next bytes of the file. False once the verdict is in (the terminator, or a fault):
    // later bytes are never looked at, and the caller may stop reading.
    bool feed(std::string_view bytes);
    // The file has ended, or the reader wanted no more: the verdict.
    wave_load finish();

private:
    bool feed_items(std::string_view bytes);
    void take_result();
    void fail(wave_fault f, long long line, std::string_view item = {});

    item_scanner scan_;
    int next_item_ = 0;  // 0..3 the header items, then the samples
    bool in_end_item_ = false;
    bool verdict_ = false;
    bool any_bytes_ = false;
    int bom_seen_ = 0;   // bytes of a byte order mark matched so far; -1 once past it
    char last_[2] = {};  // the last two bytes taken, for CR CR LF across pieces
    wave_data data_;
    wave_error error_;
    std::array<float, max_file_samples> ring_{};
    std::size_t ring_pos_ = 0;  // where the next value goes
    std::uint64_t count_ = 0;
};

// The whole file image at once.
wave_load parse_wave_file(std::string_view bytes);

// Stores a good file's data: both frequencies and units, slots 0..k-1 the values, slot k 0, and
// trace_end k - 1. Slots after k, the receiver's fields, rece_count and zoom are not touched.
void apply_wave_load(scope_state& s, const wave_data& d);

} // namespace dso
