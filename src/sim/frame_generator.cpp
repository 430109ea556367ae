// SPDX-License-Identifier: MIT
#include "frame_generator.h"

#include "sim_random.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace dso::sim {

namespace {

// Produces the instrument's frames from a set of parameters, and turns unit and waveform names
// into their codes. next_frame() joins the marks, the header built from split_frequency() and four
// values from sample_at(); the bulk methods only repeat it. The frame counter is the sole stream
// position, so sample indices run on without a gap from one frame to the next.
bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower() is undefined for negative values, which a plain char can hold, hence
               // the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<std::uint8_t> signal_unit_code(std::string_view name)
{
    if (same_name(name, "Hz"))
        return unit_code::signal_hz;
    if (same_name(name, "KHz"))
        return unit_code::khz;
    if (same_name(name, "MHz"))
        return unit_code::mhz;
    return std::nullopt;
}

std::optional<std::uint8_t> sample_unit_code(std::string_view name)
{
    if (same_name(name, "Hz"))
        return unit_code::sample_hz;
    return signal_unit_code(name);
}

std::array<std::uint8_t, 2> split_frequency(std::uint32_t value)
{
    // Unclamped, 25756 would leave 256 for the low byte, which wraps to 0.
    value = std::min(value, max_frequency);
    // The high byte takes as many hundreds as fit; the low byte (up to 255) takes the rest,
    // which is what makes 25600..25755 reachable.
    const std::uint32_t high = std::min<std::uint32_t>(value / 100, 255);
    // 5050 becomes 50 and 50; 25700 becomes 255 and 200.
    return {static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(value - high * 100)};
}

std::optional<waveform> waveform_from_name(std::string_view name)
{
    if (same_name(name, "sine"))
        return waveform::sine;
    if (same_name(name, "square"))
        return waveform::square;
    if (same_name(name, "triangle"))
        return waveform::triangle;
    if (same_name(name, "noise"))
        return waveform::noise;
    return std::nullopt;
}

frame_generator::frame_generator(frame_params params) : params_(params)
{
    // sample_at() takes a remainder by the period, so it must not be 0.
    params_.period = std::max<std::uint32_t>(params_.period, 1);
}

std::uint8_t frame_generator::sample_at(std::uint64_t k) const
{
    const std::uint64_t n = params_.period;
    // With period 100 and phase 25, sample 80 falls at position 5.
    const std::uint64_t pos = (k + params_.phase) % n;
    const double t = static_cast<double>(pos) / static_cast<double>(n); // 0 <= t < 1
    double shape = 0.0;                                                 // -1..1
    switch (params_.wave) {
    case waveform::sine:
        shape = std::sin(2.0 * std::numbers::pi * t);
        break;
    case waveform::square:
        // Rounding up gives the spare sample of an odd period to the high half: period 5 is high
        // at 0 to 2 and low at 3 and 4.
        shape = pos < (n + 1) / 2 ? 1.0 : -1.0;
        break;
    case waveform::triangle:
        // Starts at 0 and rises like the sine: t = 0.25 gives 1, 0.5 gives 0 and 0.75 gives -1.
        shape = t < 0.25 ? 4.0 * t : (t < 0.75 ? 2.0 - 4.0 * t : 4.0 * t - 4.0);
        break;
    case waveform::noise:
        // The shift leaves 53 bits, which a double holds exactly; scaling gives 0 to just under 2,
        // and the subtraction centres that on 0. Only seed and k matter here, not period or phase.
        shape = static_cast<double>(mix_at(params_.seed, k) >> 11) * 0x1.0p-52 - 1.0;
        break;
    }
    const double v = std::round(params_.offset + params_.amplitude * shape);
    // Clamping must precede the cast, which is undefined for a double outside the byte's range.
    // Offset 200 with amplitude 100 peaks at 300 and is sent as 255.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::array<std::uint8_t, header_size> frame_generator::header() const
{
    const auto sig = split_frequency(params_.signal_freq);
    const auto smp = split_frequency(params_.sample_freq);
    return {sig[0], sig[1], params_.signal_unit, smp[0], smp[1], params_.sample_unit};
}

frame frame_generator::next_frame()
{
    frame f{};
    std::copy(frame_marks.begin(), frame_marks.end(), f.begin());
    const auto h = header();
    std::copy(h.begin(), h.end(), f.begin() + frame_marks.size());
    // Read before frames_made_ goes up, since samples_made() is derived from it: the third frame
    // starts at sample 8.
    const std::uint64_t first = samples_made();
    for (std::size_t i = 0; i < samples_per_frame; ++i) {
        const std::uint8_t s = sample_at(first + i);
        f[frame_marks.size() + header_size + i] = s;
        if (params_.record_samples)
            sent_.push_back(s);
    }
    ++frames_made_;
    return f;
}

void frame_generator::append_frames(std::vector<std::uint8_t>& out, std::size_t n)
{
    out.reserve(out.size() + n * frame_size);
    for (std::size_t i = 0; i < n; ++i) {
        const frame f = next_frame();
        out.insert(out.end(), f.begin(), f.end());
    }
}

std::vector<std::uint8_t> frame_generator::frames(std::size_t n)
{
    std::vector<std::uint8_t> out;
    append_frames(out, n);
    return out;
}

bool is_valid_frame(const std::uint8_t* bytes, std::size_t n)
{
    // The length is tested first, so the marks are compared only when all 13 bytes are there.
    if (n != frame_size || !std::equal(frame_marks.begin(), frame_marks.end(), bytes))
        return false;
    // Every pair of frequency bytes is a valid value (at most 25755); only the unit codes can be off.
    const std::uint8_t* h = bytes + frame_marks.size();
    const bool sig_unit = h[2] == unit_code::signal_hz || h[2] == unit_code::khz || h[2] == unit_code::mhz;
    const bool smp_unit = h[5] == unit_code::sample_hz || h[5] == unit_code::khz || h[5] == unit_code::mhz;
    return sig_unit && smp_unit;
}

} // namespace dso::sim
