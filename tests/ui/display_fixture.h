// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>

#include <cstdlib>

#include "plot_render.h"
#include "plot_surface.h"
#include "scope_state.h"

namespace dso::test {

// What the program's start-up gives the record and the plot.
inline void start_up(scope_state& s, plot_surface& surface)
{
    set_start_values(s);
    s.trace_end = 0;
    surface.set_x_line_y(0.0f, 0.0f);
    surface.set_y_line_x(0.0f, 0.0f);
    surface.set_back_color(Qt::black);
    surface.set_scale_top(300.0f);
    surface.set_scale_height(-600.0f);
    surface.set_scale_left(0.0f);
    surface.set_scale_width(800.0f);
}

// Deterministic noise over the whole value range.
inline void noisy(scope_state& s, unsigned seed = 1)
{
    unsigned v = seed;
    for (float& x : s.sample_buf) {
        v = v * 1103515245u + 12345u;
        x = float((v >> 16) % 256u);
    }
}

inline QRgb rgb_at(const QImage& img, int x, int y)
{
    return img.pixel(x, y) & 0xffffffu;
}

// The plot's colours, as rgb_at() gives them.
constexpr QRgb black = 0x000000;
constexpr QRgb grid = 0x006400;  // RGB(0,100,0)
constexpr QRgb zero = 0x64e600;  // RGB(100,230,0)
constexpr QRgb white = 0xffffff;

// How many pixels of the picture have colour c.
inline int count_rgb(const QImage& img, QRgb c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += rgb_at(img, x, y) == c ? 1 : 0;
    return n;
}

inline QString rgb_text(QRgb c)
{
    return QStringLiteral("RGB(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

inline bool white_near(const QImage& img, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int X = x + dx, Y = y + dy;
            if (X >= 0 && Y >= 0 && X < img.width() && Y < img.height()
                && rgb_at(img, X, Y) == white)
                return true;
        }
    return false;
}

// The pictures agree: the same size, and every pixel alike except where the trace lies within
// one pixel of where the other picture has it. Returns a description of the first mismatch.
inline QString picture_mismatch(const QImage& fast, const QImage& plain)
{
    if (fast.size() != plain.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < fast.height(); ++y)
        for (int x = 0; x < fast.width(); ++x) {
            const QRgb a = rgb_at(fast, x, y), b = rgb_at(plain, x, y);
            if (a == b)
                continue;
            if (a == white && white_near(plain, x, y))
                continue;
            if (b == white && white_near(fast, x, y))
                continue;
            return QStringLiteral("pixel %1,%2: %3 against %4")
                .arg(x).arg(y).arg(rgb_text(a), rgb_text(b));
        }
    return {};
}

} // namespace dso::test
