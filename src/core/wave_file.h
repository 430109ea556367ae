// SPDX-License-Identifier: MIT
#pragma once

// The waveform text file, as bytes: the writer, the item reader and the load. No Qt, no files:
// wave_io opens and writes the real files, file_commands drives the dialogs.
//
// The file is six lines, each ended by CR LF: the signal frequency, its unit, the sampling
// frequency, its unit, the receive log, and the terminator "800". Numbers are written by
// dso::number_text with one blank before a non-negative number and one blank after every number;
// texts are written as the bytes they are (UTF-8).

#include "receive_log.h"
#include "scope_state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dso {

// The whole file that a save writes.
std::string wave_file_bytes(const scope_state& s, const receive_log& log);

// Reads delimited items, the way the load expects them:
//  - blanks (space, tab) before an item are skipped;
//  - a number item runs up to a blank, a comma or a line end; a text item up to a comma or a
//    line end, with the blanks just before that dropped; a text item that begins with a double
//    quote runs to the next double quote instead, and the quotes are not part of it;
//  - after an item, blanks are skipped, then one comma or one line end is consumed if it comes
//    next;
//  - an item whose comma or line end comes before anything else is empty: 0 or the empty text.
// A line end is CR LF, and also a lone LF (files edited on Linux) or a lone CR (old Mac
// editors); CR LF counts once.
class item_reader {
public:
    enum class status {
        ok,
        end_of_data,   // only blanks are left: there is no item
        not_number,    // the text of a number item is not a decimal number
        out_of_range,  // a decimal number outside the range of a 32-bit float
        open_quote,    // a quoted text with no closing quote
    };

    struct item {
        status st = status::ok;
        int line = 1;          // 1-based line on which the item starts
        std::string text;      // the item's text as it stands in the file
        float number = 0.0f;   // read_number: the value
    };

    // `complete` false means more bytes may follow these: whenever the reader would need to look
    // past the end, it stops with starved() set rather than guess.
    explicit item_reader(std::string_view bytes, bool complete = true);

    // Both consume the delimiter after the item (blanks, then one comma or line end); a number
    // read with then_end_item false leaves it for end_item(), or for good.
    item read_number(bool then_end_item = true);
    item read_text();
    void end_item();

    // True once the reader ran into the end of an incomplete prefix; its results are then void.
    bool starved() const { return starved_; }
    int line() const { return line_; }
    std::size_t pos() const { return pos_; }

private:
    bool at_end();
    void skip_blanks();
    bool at_line_end();
    void take_line_end();

    std::string_view bytes_;
    bool complete_;
    bool starved_ = false;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// Parses the text of a number item: an optional sign, digits with an optional "." and fraction,
// and an optional exponent (E or e, optional sign, digits). Independent of the C locale. Values
// too small for a float read as 0; values too large are out of range.
item_reader::status parse_number_item(std::string_view text, float& value);

// What a good file holds.
struct wave_data {
    float signal_freq = 0.0f;
    std::string signal_unit;
    float sample_freq = 0.0f;
    std::string sample_unit;
    std::vector<float> samples;  // the values before the terminator, at most 800
};

inline constexpr int max_file_samples = 800;
inline constexpr float wave_terminator = 800.0f;

enum class wave_fault {
    none,
    empty_file,        // no bytes at all
    missing_header,    // the file ends before one of the first four items; line = the item's line
    not_number,        // line = where the item starts, item = its text
    out_of_range,      // likewise
    open_quote,        // a unit text opened with a quote that is never closed
    too_many_samples,  // more than 800 values before the terminator
    no_terminator,     // the file ends before a value 800
};

struct wave_error {
    wave_fault fault = wave_fault::none;
    int line = 0;      // 0 where no one line is to blame
    std::string item;  // the offending item, shortened and made printable
};

// The user's message for a failed load of the file `file_name` (UTF-8), in Chinese, e.g.
// "文件 “/x/y.txt” 的格式不对：第 3 行 “abc” 不是数字。"
std::string wave_error_message(const wave_error& e, std::string_view file_name);

struct wave_load {
    std::optional<wave_data> data;  // set when the file is good
    wave_error error;               // set otherwise
    bool need_more = false;         // parse_wave_prefix only: the verdict needs more bytes

    explicit operator bool() const { return data.has_value(); }
};

// Reads the whole file image (a UTF-8 byte order mark in front is skipped). Everything is checked before anything could be stored: a bad
// file yields an error and no data, never half a load. The first value equal to 800 ends the
// sample list wherever it stands; nothing after it is read.
wave_load parse_wave_file(std::string_view bytes);

// The same over the first bytes of a file: with `complete` false, a verdict that would depend
// on bytes beyond these comes back as need_more, so a caller can read a large file only as far
// as the load needs.
wave_load parse_wave_prefix(std::string_view bytes, bool complete);

// Stores a good file's data: both frequencies and units, slots 0..k-1 the values, slot k 0, and
// trace_end k - 1. Slots after k, the receiver's fields, rece_count and zoom are not touched.
void apply_wave_load(scope_state& s, const wave_data& d);

} // namespace dso
