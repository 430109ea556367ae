// SPDX-License-Identifier: MIT
#include "readout_text.h"

#include <cmath>
#include <limits>

#include "number_text.h"

namespace dso {

namespace {

constexpr const char* unit_s = "秒";
constexpr const char* unit_ms = "毫秒";
constexpr const char* unit_us = "微秒";

bool fits_float(double v)
{
    return std::isfinite(v) && std::abs(v) <= double(std::numeric_limits<float>::max());
}

// A value the readout keeps as a float, in its text; when the float overflowed, the text of the
// double it was computed from.
std::string value_text(float v, double exact)
{
    if (std::isfinite(v) || !std::isfinite(exact))
        return number_text(v);
    return fits_float(exact) ? number_text(float(exact)) : number_text(exact);
}

} // namespace

double sample_unit_factor(std::string_view sample_unit)
{
    if (sample_unit == "KHz")
        return 1000.0;
    if (sample_unit == "MHz")
        return 1000000.0;
    return 1.0;
}

std::string readout_caption(float X, float Y, float sample_freq, std::string_view sample_unit,
                            std::int16_t zoom)
{
    // zoom is 1..61 once start-up has run; a 0 is never a divisor.
    const double z = zoom != 0 ? double(zoom) : 1.0;
    const float zf = float(z);
    const double f = sample_unit_factor(sample_unit);
    const double hz = double(sample_freq) * f;

    const double t_exact = sample_freq != 0.0f ? double(X) / hz / z : double(X) / z;
    // Held to the float range first: narrowing a double beyond it is not defined.
    const bool t_fits = fits_float(t_exact);
    const float t = t_fits ? float(t_exact) : std::numeric_limits<float>::infinity();

    std::string number, unit;
    if (t_fits ? t > 1.0f : t_exact > 1.0) {
        unit = unit_s;
        number = t_fits ? number_text(t) : number_text(t_exact);
    } else if (t_fits && t > 0.001f) {
        unit = unit_ms;
        float v = X * 1000.0f;
        if (sample_freq != 0.0f)
            v = v / (sample_freq * float(f));
        v = v / zf;
        const double exact = sample_freq != 0.0f ? double(X) * 1000.0 / hz / z : double(X) * 1000.0 / z;
        number = value_text(v, exact);
    } else {
        unit = unit_us;
        const double exact = (t_fits ? double(t) : t_exact) * 1000000.0;
        number = fits_float(exact) ? number_text(float(exact)) : number_text(exact);
    }

    const float a = Y / zf;
    return "X：" + number + " " + unit + "\r\n" + "Y：" + number_text(a);
}

readout_place readout_position(float X, float Y, float top, float width)
{
    const bool low = Y < float(0.23 * double(top));
    const bool right = X > float(0.8 * double(width));
    readout_place p;
    p.left = right ? float(double(X) - 0.2 * double(width)) : float(double(X) + 0.03 * double(width));
    p.top = low ? Y + 60.0f : Y - 10.0f;
    return p;
}

} // namespace dso
