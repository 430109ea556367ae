// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace dso::sim {

// SplitMix64: tiny, fast and the same sequence on every platform and standard library
// (std:: distributions are not, so seeded streams would differ between machines).
class split_mix {
public:
    explicit split_mix(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // True with probability p (p <= 0 never, p >= 1 always).
    bool chance(double p) { return p > 0.0 && (p >= 1.0 || unit() < p); }

    // Uniform in [lo, hi], hi >= lo.
    std::uint32_t between(std::uint32_t lo, std::uint32_t hi)
    {
        return lo + static_cast<std::uint32_t>(next() % (std::uint64_t{hi} - lo + 1));
    }

private:
    std::uint64_t state_;
};

// One stateless draw for index k of a seeded sequence.
inline std::uint64_t mix_at(std::uint64_t seed, std::uint64_t k)
{
    split_mix m(seed ^ (k * 0xD1B54A32D192ED03ull));
    return m.next();
}

} // namespace dso::sim
