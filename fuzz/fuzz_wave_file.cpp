// SPDX-License-Identifier: MIT
// Any file contents through the waveform file reader and the load, into a record in the middle
// of a run (every field away from its start value, every slot distinct).
//
// Either the file is good and the load writes exactly what it may (both frequencies and units,
// slots 0..k-1 the values, slot k 0, trace_end k - 1) and nothing else, or it is refused and
// the record stays byte for byte as it was. The reader is also given the file in pieces, as the
// real load reads it: however it is cut, the verdict must be the verdict on the whole. The item
// an error shows is valid UTF-8 without control characters, whatever the file held.

#include "fuzz_check.h"
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

dso::scope_state busy_state()
{
    dso::scope_state s{};
    for (std::size_t i = 0; i < s.sample_buf.size(); ++i)
        s.sample_buf[i] = -1000.5f - static_cast<float>(i);
    s.zoom = 7;
    s.signal_freq = 12.0f;
    s.sample_freq = 34.0f;
    s.signal_unit = "MHz";
    s.sample_unit = "KHz";
    s.port_switch = -1;
    s.write_pos = 321;
    s.rece_state = 3;
    s.head_buf = {1, 2, 3, 4, 5, 6, 7};
    s.frame_pos = 2;
    s.rece_count = 98765;
    s.trace_end = 320;
    return s;
}

bool valid_utf8(std::string_view t)
{
    std::size_t i = 0;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80)
            len = 1, cp = c;
        else if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        else
            return false;
        if (i + len > t.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(t[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool same_verdict(const dso::wave_load& a, const dso::wave_load& b)
{
    if (a.data.has_value() != b.data.has_value())
        return false;
    if (a.data) {
        const auto& x = *a.data;
        const auto& y = *b.data;
        if (!fuzz::same_bits(x.signal_freq, y.signal_freq) || !fuzz::same_bits(x.sample_freq, y.sample_freq) ||
            x.signal_unit != y.signal_unit || x.sample_unit != y.sample_unit || x.samples.size() != y.samples.size() ||
            x.total_samples != y.total_samples)
            return false;
        for (std::size_t i = 0; i < x.samples.size(); ++i)
            if (!fuzz::same_bits(x.samples[i], y.samples[i]))
                return false;
        return true;
    }
    return a.error.fault == b.error.fault && a.error.line == b.error.line && a.error.item == b.error.item;
}

void check_good_load(const dso::wave_data& d)
{
    const std::size_t k = d.samples.size();
    FUZZ_CHECK(k <= 800, "%zu values kept", k);
    FUZZ_CHECK(k == std::min<std::uint64_t>(d.total_samples, 800), "%zu values kept of %llu", k,
               static_cast<unsigned long long>(d.total_samples));
    FUZZ_CHECK(std::isfinite(d.signal_freq) && std::isfinite(d.sample_freq), "a frequency is not finite");
    for (std::size_t i = 0; i < k; ++i) {
        FUZZ_CHECK(std::isfinite(d.samples[i]), "value %zu is not finite", i);
        FUZZ_CHECK(d.samples[i] != 800.0f, "value %zu is the terminator", i);
    }

    const dso::scope_state before = busy_state();
    dso::scope_state s = before;
    dso::apply_wave_load(s, d);

    FUZZ_CHECK(fuzz::same_bits(s.signal_freq, d.signal_freq) && fuzz::same_bits(s.sample_freq, d.sample_freq),
               "frequencies not stored");
    FUZZ_CHECK(s.signal_unit == d.signal_unit && s.sample_unit == d.sample_unit, "units not stored");
    for (std::size_t i = 0; i < k; ++i)
        FUZZ_CHECK(fuzz::same_bits(s.sample_buf[i], d.samples[i]), "slot %zu", i);
    FUZZ_CHECK(fuzz::same_bits(s.sample_buf[k], 0.0f), "slot %zu after the values holds %g", k,
               double(s.sample_buf[k]));
    for (std::size_t i = k + 1; i < s.sample_buf.size(); ++i)
        FUZZ_CHECK(fuzz::same_bits(s.sample_buf[i], before.sample_buf[i]), "slot %zu beyond the load changed", i);
    FUZZ_CHECK(s.trace_end == static_cast<int>(k) - 1, "trace_end %d for %zu values", s.trace_end, k);
    FUZZ_CHECK(s.trace_end >= -1 && s.trace_end <= 799, "trace_end %d", s.trace_end);

    // Everything else as it was.
    dso::scope_state rest = s;
    rest.signal_freq = before.signal_freq;
    rest.sample_freq = before.sample_freq;
    rest.signal_unit = before.signal_unit;
    rest.sample_unit = before.sample_unit;
    rest.trace_end = before.trace_end;
    rest.sample_buf = before.sample_buf;
    const char* diff = fuzz::first_difference(rest, before);
    FUZZ_CHECK(!diff, "the load changed %s", diff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The load is "parse all, then store": a refusal never reaches the record.
    const dso::scope_state before = busy_state();
    dso::scope_state s = before;
    const dso::wave_load whole = dso::parse_wave_file(bytes);
    if (whole) {
        FUZZ_CHECK(whole.error.fault == dso::wave_fault::none, "a good file carries an error");
        check_good_load(*whole.data);
    } else {
        FUZZ_CHECK(whole.error.fault != dso::wave_fault::none, "a refused file carries no reason");
        FUZZ_CHECK(valid_utf8(whole.error.item), "the item shown is not UTF-8");
        for (unsigned char c : whole.error.item)
            FUZZ_CHECK(c >= 0x20 && c != 0x7F, "the item shown holds control character 0x%02x", c);
        const char* diff = fuzz::first_difference(s, before);
        FUZZ_CHECK(!diff, "a refused file changed %s", diff);
    }

    // In pieces, as the real load reads a file: at a few cuts, and byte by byte.
    auto in_pieces = [&](std::size_t piece, std::size_t first) {
        dso::wave_reader r;
        bool more = r.feed(bytes.substr(0, first));
        for (std::size_t at = first; at < size; at += piece) {
            const bool wanted = r.feed(bytes.substr(at, piece));
            FUZZ_CHECK(more || !wanted, "the reader asked for more after its verdict");
            more = wanted;
        }
        return r.finish();
    };
    const std::size_t firsts[] = {0, 1, size / 3, size / 2, size > 0 ? size - 1 : 0};
    for (const std::size_t first : firsts) {
        const dso::wave_load part = in_pieces(size + 1, first);
        FUZZ_CHECK(same_verdict(part, whole), "cut after %zu of %zu bytes: another verdict (fault %d, line %lld)",
                   first, size, static_cast<int>(part.error.fault), part.error.line);
    }
    const dso::wave_load bytewise = in_pieces(1, 1);
    FUZZ_CHECK(same_verdict(bytewise, whole), "byte by byte: another verdict (fault %d, line %lld)",
               static_cast<int>(bytewise.error.fault), bytewise.error.line);
    return 0;
}
