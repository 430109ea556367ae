// SPDX-License-Identifier: MIT
#pragma once

#include "frame_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dso::sim {

// The instrument frame of frame_layout.h, in the sizes the generator counts in.
using dso::frame_marks;
inline constexpr std::size_t frame_size = dso::frame_len;
inline constexpr std::size_t header_size = dso::frame_header_len;
inline constexpr std::size_t samples_per_frame = dso::frame_sample_len;
namespace unit_code = dso::unit_code;

using frame = std::array<std::uint8_t, frame_size>;

// Highest frequency a header can carry: 255 * 100 + 255.
inline constexpr std::uint32_t max_frequency = 25755;

// "Hz", "KHz", "MHz" (any case) to the code of the signal or sampling field.
std::optional<std::uint8_t> signal_unit_code(std::string_view name);
std::optional<std::uint8_t> sample_unit_code(std::string_view name);

// A frequency 0..25755 as its (high, low) header bytes, high * 100 + low == value.
// Values above 25755 are clamped.
std::array<std::uint8_t, 2> split_frequency(std::uint32_t value);

enum class waveform { sine, square, triangle, noise };

std::optional<waveform> waveform_from_name(std::string_view name);

struct frame_params {
    waveform wave = waveform::sine;
    std::uint32_t period = 100;   // samples per cycle, >= 1
    double amplitude = 100.0;     // peak deviation from offset, in sample units
    double offset = 128.0;        // centre level; samples are clamped to 0..255
    std::uint32_t phase = 0;      // first sample's index within the cycle
    std::uint32_t signal_freq = 50;
    std::uint8_t signal_unit = unit_code::signal_hz;
    std::uint32_t sample_freq = 5;
    std::uint8_t sample_unit = unit_code::khz;
    std::uint64_t seed = 1;       // noise only
    bool record_samples = true;   // keep every sample sent in samples_sent()
};

// Makes a stream of valid frames. The k-th sample (from 0) is a pure function of the
// parameters and k, so a test can rebuild what was sent without keeping it.
class frame_generator {
public:
    explicit frame_generator(frame_params params = {});

    frame next_frame();
    void append_frames(std::vector<std::uint8_t>& out, std::size_t n);
    std::vector<std::uint8_t> frames(std::size_t n);

    // The sample value with index k of this generator's stream.
    std::uint8_t sample_at(std::uint64_t k) const;

    // The six header bytes every frame carries.
    std::array<std::uint8_t, header_size> header() const;

    // Every sample value sent so far, in order (empty unless record_samples).
    const std::vector<std::uint8_t>& samples_sent() const { return sent_; }
    void clear_samples_sent() { sent_.clear(); }

    std::uint64_t frames_made() const { return frames_made_; }
    std::uint64_t samples_made() const { return frames_made_ * samples_per_frame; }
    const frame_params& params() const { return params_; }

private:
    frame_params params_;
    std::uint64_t frames_made_ = 0;
    std::vector<std::uint8_t> sent_;
};

// True when bytes is exactly one well-formed frame.
bool is_valid_frame(const std::uint8_t* bytes, std::size_t n);

} // namespace dso::sim
