// SPDX-License-Identifier: MIT
#include "cursor_readout.h"

#include <QLabel>
#include <QString>

#include <charconv>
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

// The number-text rule's exponent form for a value beyond the range of a float: 7 significant
// digits, no trailing zeros, "E", sign, at least two exponent digits.
std::string exponent_text(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-Inf" : "Inf";
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
    std::string s(buf, res.ptr);  // [-]d.dddddde[+-]XX
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    while (mant.back() == '0')
        mant.pop_back();
    if (mant.back() == '.')
        mant.pop_back();
    return mant + "E" + s.substr(e + 1);
}

// A float shown by the number-text rule, or the double it came from when the float could not
// hold it.
std::string value_text(float v, double exact)
{
    if (std::isfinite(v) || !std::isfinite(exact))
        return number_text(v);
    if (fits_float(exact))
        return number_text(float(exact));
    return exponent_text(exact);
}

} // namespace

std::string readout_caption(float X, float Y, float sample_freq, std::int16_t zoom)
{
    // zoom is 1..61 once start-up has run; a 0 is never a divisor.
    const double z = zoom != 0 ? double(zoom) : 1.0;
    const float zf = float(z);

    const double t_exact = sample_freq != 0.0f ? double(X) / double(sample_freq) / z
                                               : double(X) / z;
    // Held to the float range first: narrowing a double beyond it is not defined.
    const bool t_fits = fits_float(t_exact);
    const float t = t_fits ? float(t_exact) : std::numeric_limits<float>::infinity();

    std::string number, unit;
    if (t_fits ? t > 1.0f : t_exact > 1.0) {
        unit = unit_s;
        number = t_fits ? number_text(t) : exponent_text(t_exact);
    } else if (t_fits && t > 0.001f) {
        unit = unit_ms;
        float v = X * 1000.0f;
        if (sample_freq != 0.0f)
            v = v / sample_freq;
        v = v / zf;
        const double exact = sample_freq != 0.0f ? double(X) * 1000.0 / double(sample_freq) / z
                                                 : double(X) * 1000.0 / z;
        number = value_text(v, exact);
    } else {
        unit = unit_us;
        const double exact = (t_fits ? double(t) : t_exact) * 1000000.0;
        number = fits_float(exact) ? number_text(float(exact)) : exponent_text(exact);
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

void readout_update(plot_surface& surface, const scope_state& s, float X, float Y)
{
    QLabel* label = surface.cordinate();
    label->setVisible(true);
    label->setText(QString::fromStdString(readout_caption(X, Y, s.sample_freq, s.zoom)));
    const readout_place p = readout_position(X, Y, surface.scale_top(), surface.scale_width());
    surface.set_cordinate_left(p.left);
    surface.set_cordinate_top(p.top);
    surface.x_line()->setVisible(true);
    surface.y_line()->setVisible(true);
    surface.set_x_line_y(Y, Y);
    surface.set_y_line_x(X, X);
}

void readout_hide(plot_surface& surface)
{
    surface.cordinate()->setVisible(false);
    surface.x_line()->setVisible(false);
    surface.y_line()->setVisible(false);
}

} // namespace dso
