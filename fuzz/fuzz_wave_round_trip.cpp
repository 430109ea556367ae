// SPDX-License-Identifier: MIT
// A recording saved and loaded back. The input describes the recording: two frequencies (any
// finite float), two unit texts (any bytes but the item delimiters, as the record can hold
// after a load), whether the log was cleared (it then starts with a blank), and the sample
// values received. The saved bytes must load back into the same units and values, and into the
// frequencies to within the 7 digits the file keeps; of a log of more than 800 values the last
// 800 come back, and the count of them all.

#include "fuzz_check.h"
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct cursor {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() { return n ? (--n, *p++) : 0; }
    float number()
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return std::isfinite(f) ? f : 50.0f;
    }
    // A unit text: no comma, quote or line end, no blanks at either end, as a reader keeps it.
    std::string unit()
    {
        const std::size_t len = byte() % 9;
        std::string u;
        for (std::size_t i = 0; i < len; ++i) {
            char c = static_cast<char>(byte());
            if (c == ',' || c == '"' || c == '\r' || c == '\n' || c == '\0')
                c = 'z';
            u.push_back(c);
        }
        while (!u.empty() && (u.front() == ' ' || u.front() == '\t'))
            u.erase(0, 1);
        while (!u.empty() && (u.back() == ' ' || u.back() == '\t'))
            u.pop_back();
        return u;
    }
};

void check_close(float back, float v, const char* what)
{
    // The file keeps 7 digits (within 5E-7 of the value), read back as the nearest float.
    const double err = std::fabs(static_cast<double>(back) - static_cast<double>(v));
    const double step = std::fabs(static_cast<double>(std::nextafter(back, INFINITY)) - static_cast<double>(back));
    FUZZ_CHECK(err <= 5e-7 * std::fabs(static_cast<double>(v)) + step, "%s %.9g came back as %.9g", what,
               static_cast<double>(v), static_cast<double>(back));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cursor c{data, size};
    dso::scope_state s = fuzz::started_state();
    s.signal_freq = c.number();
    s.sample_freq = c.number();
    s.signal_unit = c.unit();
    s.sample_unit = c.unit();
    const bool cleared = c.byte() & 1;

    dso::receive_log log;
    if (cleared)
        log.clear();
    std::vector<std::uint8_t> values(c.p, c.p + c.n);
    log.append_values(values.data(), values.size());

    const std::string file = dso::wave_file_bytes(s, log);
    const dso::wave_load l = dso::parse_wave_file(file);
    FUZZ_CHECK(l, "a saved recording is refused: fault %d on line %lld, item \"%s\"", static_cast<int>(l.error.fault),
               l.error.line, l.error.item.c_str());
    const dso::wave_data& d = *l.data;
    check_close(d.signal_freq, s.signal_freq, "signal_freq");
    check_close(d.sample_freq, s.sample_freq, "sample_freq");
    FUZZ_CHECK(d.signal_unit == s.signal_unit, "signal_unit \"%s\" came back as \"%s\"", s.signal_unit.c_str(),
               d.signal_unit.c_str());
    FUZZ_CHECK(d.sample_unit == s.sample_unit, "sample_unit \"%s\" came back as \"%s\"", s.sample_unit.c_str(),
               d.sample_unit.c_str());
    // An empty log line, or the blank a clear leaves, reads as one value 0.
    const std::vector<float> all = values.empty() ? std::vector<float>{0.0f}
                                                  : std::vector<float>(values.begin(), values.end());
    const std::vector<float> want(all.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(all.size(), 800)),
                                  all.end());
    FUZZ_CHECK(d.total_samples == all.size(), "%zu values saved, %llu counted", all.size(),
               static_cast<unsigned long long>(d.total_samples));
    FUZZ_CHECK(d.samples == want, "%zu values kept, %zu came back", want.size(), d.samples.size());
    return 0;
}
