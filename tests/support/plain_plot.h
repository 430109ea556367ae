// SPDX-License-Identifier: MIT
#pragma once
// The plot drawn the plain way, as the reference for the tests and the render benchmark: every
// line of the picture, from the figures of the drawing, mapped to pixels by the coordinate
// window's formulas with this file's own arithmetic, and drawn with QPainter's drawLine,
// aliased, one pixel wide. It shares nothing with the program's drawing but the picture record,
// so a fault in the program's mapping, grid or trace shows as a difference.

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plot_geometry.h"

namespace dso::test {

inline QImage plain_plot(const plot_picture& pic, QSize size, qreal dpr)
{
    const int w = int(std::lround(size.width() * dpr));
    const int h = int(std::lround(size.height() * dpr));
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(QRgb(pic.back_rgb)));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    auto pen = [&](std::uint32_t rgb) {
        QPen pn{QColor(QRgb(rgb))};
        pn.setWidth(1);
        pn.setCosmetic(true);
        p.setPen(pn);
    };
    // The left edge shows x = left and the right edge x = left + width; the top edge y = top
    // and the bottom edge y = top + height.
    auto line = [&](const plot_window& win, double x1, double y1, double x2, double y2) {
        QLineF l((x1 - win.left) / win.width * w, (y1 - win.top) / win.height * h,
                 (x2 - win.left) / win.width * w, (y2 - win.top) / win.height * h);
        // Far ends are brought near the image first (QPainter's coordinates stay within 2^15);
        // both ends lie on the same line, so the pixels inside stay those of the whole line.
        // Each end beyond the band -8 .. size + 8 of an axis is moved back along the line onto
        // the band's edge, measured from the other end: the difference between a near end and
        // one 1e18 pixels away is lost in the far end's digits.
        const double far = 16000.0;
        if (std::max({std::abs(l.x1()), std::abs(l.y1()), std::abs(l.x2()), std::abs(l.y2())}) > far) {
            double e[2][2] = {{l.x1(), l.y1()}, {l.x2(), l.y2()}};
            const double lim[2] = {double(w) + 8.0, double(h) + 8.0};
            for (int end = 0; end < 2; ++end) {
                double* moved = e[end];
                const double* q = e[1 - end];
                for (int k = 0; k < 2; ++k) {
                    const double edge = moved[k] < -8.0 ? -8.0 : moved[k] > lim[k] ? lim[k] : moved[k];
                    if (edge == moved[k])
                        continue;
                    if ((q[k] < -8.0 && edge == -8.0) || (q[k] > lim[k] && edge == lim[k]))
                        return;  // both ends beyond the same edge
                    const double s = (edge - q[k]) / (moved[k] - q[k]);
                    moved[1 - k] = q[1 - k] + s * (moved[1 - k] - q[1 - k]);
                    moved[k] = edge;
                }
            }
            for (const auto& pt : e)
                if (pt[0] < -9.0 || pt[0] > lim[0] + 1.0 || pt[1] < -9.0 || pt[1] > lim[1] + 1.0)
                    return;  // the line passes beside the image
            l = QLineF(e[0][0], e[0][1], e[1][0], e[1][1]);
        }
        p.drawLine(l);
    };
    auto usable = [](const plot_window& win) {
        return win.width != 0.0f && win.height != 0.0f && std::isfinite(win.width)
            && std::isfinite(win.height) && std::isfinite(win.left) && std::isfinite(win.top);
    };

    if (pic.grid && usable(pic.grid_window)) {
        const plot_window& g = pic.grid_window;
        const int step = pic.step_x;
        pen(0x006400);
        if (step > 0) {
            for (int x = -4000; x <= 4000; x += step)
                line(g, x, -5000, x, 5000);
            for (int y = -3000; y <= 3000; y += step)
                line(g, -8000, y, 8000, y);
        } else {
            line(g, -4000, -5000, -4000, 5000);
            line(g, -8000, -3000, 8000, -3000);
        }
        pen(0x64e600);
        line(g, -8000, 0, 8000, 0);
    }
    if (pic.trace && usable(pic.trace_window)) {
        pen(0xffffff);
        const int last = std::min<int>(pic.trace_end, 799);
        const float z = float(pic.zoom);
        // The float product, or where that overflows the exact one.
        auto y = [&](float v) {
            const float r = z * v;
            return std::isinf(r) && std::isfinite(v) ? double(z) * double(v) : double(r);
        };
        for (int i = 0; i <= last; ++i)
            line(pic.trace_window, double(pic.zoom) * i, y(pic.samples[std::size_t(i)]), double(pic.zoom) * (i + 1),
                 y(pic.samples[std::size_t(i) + 1]));
    }
    p.end();
    img.setDevicePixelRatio(dpr);
    return img;
}

// How two pictures of the same size differ: the pixels whose colours differ, and for the worst
// of them how far (in pixels, a diagonal step counting as one) the line that lit it in one
// picture lies in the other. The trace lies over everything: where either picture shows it,
// only the trace is looked for; elsewhere each line colour (not the background) is looked for
// in the other picture. A line drawn one pixel off gives 1; a line missing gives the distance
// to the next one of its colour, or reach + 1.
struct picture_difference {
    int pixels = 0;
    int max_distance = 0;
};

inline picture_difference compare_pictures(const QImage& a, const QImage& b, QRgb background = 0x000000,
                                           int reach = 8)
{
    picture_difference d;
    if (a.size() != b.size()) {
        d.pixels = -1;
        return d;
    }
    auto rgb = [](const QImage& img, int x, int y) { return img.pixel(x, y) & 0xffffffu; };
    auto distance_to = [&](const QImage& img, int x, int y, QRgb c) {
        for (int r = 1; r <= reach; ++r)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    if (std::max(std::abs(dx), std::abs(dy)) != r)
                        continue;
                    const int X = x + dx, Y = y + dy;
                    if (X >= 0 && Y >= 0 && X < img.width() && Y < img.height() && rgb(img, X, Y) == c)
                        return r;
                }
        return reach + 1;
    };
    const QRgb trace = 0xffffff;
    background &= 0xffffffu;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb ca = rgb(a, x, y), cb = rgb(b, x, y);
            if (ca == cb)
                continue;
            ++d.pixels;
            int far = 0;
            const bool trace_here = ca == trace || cb == trace;
            if (ca != background && (!trace_here || ca == trace))
                far = std::max(far, distance_to(b, x, y, ca));
            if (cb != background && (!trace_here || cb == trace))
                far = std::max(far, distance_to(a, x, y, cb));
            d.max_distance = std::max(d.max_distance, far);
        }
    return d;
}

} // namespace dso::test
