// SPDX-License-Identifier: MIT
// The number rules of the waveform file, both ways.
//
// The first four bytes are a float: its text must be the general form with 7 significant
// digits ("%.7G" of the C library in the "C" locale is the same rule and serves as the
// reference), and reading that text back as a number item must give the float again to within
// the 7 digits kept. The whole input is also read as the text of a number item: it must be
// accepted exactly when it has the decimal form, and then equal the correctly rounded float
// that strtof gives; the reader, which takes a long item as it streams past, must read it as
// the same, in one piece or byte by byte, and so with 200 zeros put in front.

#include "fuzz_check.h"
#include "number_text.h"
#include "wave_file.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [. digits] [(E|e) [+-] digits], with at least one digit before the exponent.
bool decimal_form(const std::string& t)
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    std::size_t n = 0;
    while (i < t.size() && digit(t[i]))
        ++i, ++n;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i]))
            ++i, ++n;
    }
    if (n == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        std::size_t e = 0;
        while (i < t.size() && digit(t[i]))
            ++i, ++e;
        if (e == 0)
            return false;
    }
    return i == t.size();
}

void check_text_of(float v)
{
    const std::string t = dso::number_text(v);
    if (!std::isfinite(v))
        return;  // never in the record: frames give 0..25755, files refuse what is out of range
    if (v == 0.0f) {
        FUZZ_CHECK(t == "0", "text of %s zero is \"%s\"", std::signbit(v) ? "negative" : "positive", t.c_str());
        return;
    }
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.7G", static_cast<double>(v));
    FUZZ_CHECK(t == ref, "text of %.9g is \"%s\", the general form is \"%s\"", static_cast<double>(v), t.c_str(), ref);

    float back = 0.0f;
    const auto st = dso::parse_number_item(t, back);
    FUZZ_CHECK(st == dso::wave_item::status::ok, "its own text \"%s\" is refused (%d)", t.c_str(), static_cast<int>(st));
    // 7 digits are within half a unit of the 7th digit, at most 5E-7 of the value; the float
    // nearest that decimal is within half a float step more.
    const double err = std::fabs(static_cast<double>(back) - static_cast<double>(v));
    const double step = std::fabs(static_cast<double>(std::nextafter(back, INFINITY)) - static_cast<double>(back));
    FUZZ_CHECK(err <= 5e-7 * std::fabs(static_cast<double>(v)) + step,
               "\"%s\" reads back as %.9g, written from %.9g", t.c_str(), static_cast<double>(back),
               static_cast<double>(v));
}

void check_item(const std::string& t)
{
    float value = 12345.0f;
    const auto st = dso::parse_number_item(t, value);
    const bool form = decimal_form(t);
    if (!form) {
        FUZZ_CHECK(st == dso::wave_item::status::not_number, "\"%s\" is no decimal number but gave %d", t.c_str(),
                   static_cast<int>(st));
        return;
    }
    FUZZ_CHECK(st != dso::wave_item::status::not_number, "decimal \"%s\" refused as no number", t.c_str());
    errno = 0;
    const float ref = std::strtof(t.c_str(), nullptr);
    const bool overflow = errno == ERANGE && std::isinf(ref);
    if (overflow) {
        FUZZ_CHECK(st == dso::wave_item::status::out_of_range, "\"%s\" overflows a float but gave %d (%.9g)",
                   t.c_str(), static_cast<int>(st), static_cast<double>(value));
        return;
    }
    FUZZ_CHECK(st == dso::wave_item::status::ok, "\"%s\" is a float (%.9g) but gave %d", t.c_str(),
               static_cast<double>(ref), static_cast<int>(st));
    FUZZ_CHECK(std::isfinite(value), "\"%s\" read as %g", t.c_str(), static_cast<double>(value));
    if (std::fabs(ref) >= FLT_MIN)
        FUZZ_CHECK(fuzz::same_bits(value, ref), "\"%s\" read as %.9g, correctly rounded it is %.9g", t.c_str(),
                   static_cast<double>(value), static_cast<double>(ref));
    else  // below the normal range a rounding through double may land one step away
        FUZZ_CHECK(std::fabs(static_cast<double>(value) - static_cast<double>(ref)) <= 2.0 * FLT_TRUE_MIN,
                   "\"%s\" read as %.9g, correctly rounded it is %.9g", t.c_str(), static_cast<double>(value),
                   static_cast<double>(ref));
}

void check_streamed(const std::string& t)
{
    if (t.empty() || t.find_first_of(" \t,\r\n") != std::string::npos)
        return;
    float whole = 0.0f;
    const auto st = dso::parse_number_item(t, whole);
    for (const std::size_t piece : {t.size(), std::size_t(1)}) {
        dso::item_scanner scan;
        scan.start(dso::item_scanner::step::number);
        std::string_view rest(t);
        bool complete = false;
        while (!rest.empty() && !complete) {
            std::string_view part = rest.substr(0, piece);
            rest.remove_prefix(part.size());
            complete = scan.feed(part);
        }
        const dso::wave_item& it = scan.result();
        // Only a long item that can no longer be a number ends before its end.
        if (complete)
            FUZZ_CHECK(it.st == dso::wave_item::status::not_number && t.size() > 128,
                       "\"%s\" ended before its end", t.c_str());
        else
            scan.finish();
        FUZZ_CHECK(it.st == st, "\"%s\" streamed gave %d, whole %d", t.c_str(), static_cast<int>(it.st),
                   static_cast<int>(st));
        if (st == dso::wave_item::status::ok)
            FUZZ_CHECK(fuzz::same_bits(it.number, whole), "\"%s\" streamed is %.9g, whole %.9g", t.c_str(),
                       static_cast<double>(it.number), static_cast<double>(whole));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 4) {
        float v;
        std::memcpy(&v, data, sizeof v);
        check_text_of(v);
    }
    // Long digit strings are fine, but a text item is never megabytes; keep runs fast.
    if (size <= 4096) {
        const std::string t(reinterpret_cast<const char*>(data), size);
        check_item(t);
        check_streamed(t);
        const std::size_t sign = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
        check_streamed(t.substr(0, sign) + std::string(200, '0') + t.substr(sign));
    }
    return 0;
}
