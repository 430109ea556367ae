// SPDX-License-Identifier: MIT
#include "plot_render.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dso {

namespace {

// Lines whose device box lies this far outside the image cannot light a pixel; the rasteriser
// would clip them away anyway, so they are dropped before it sees them.
constexpr qreal reject_margin = 4.0;

// Beyond this many device pixels a line is cut down before rasterising, so that no coordinate
// the rasteriser converts to fixed point can overflow. Ordinary data (zoom 61, width 20, a
// sample of 255) stays far below it and goes through uncut, pixel for pixel as the plain drawing.
constexpr qreal coord_limit = 1.0e6;

QPen line_pen(QRgb rgb)
{
    QPen pen{QColor(rgb)};
    pen.setWidth(1);
    pen.setCosmetic(true);
    return pen;
}

// The plot-to-device matrix, formed exactly as QPainter forms its own for a world transform on
// an image with this device pixel ratio, so that mapping points here gives the same device
// coordinates as drawing them through the painter.
QTransform device_transform(const plot_window& w, QSize size, qreal dpr)
{
    QTransform m = plot_transform(w, size);
    if (dpr != 1.0)
        m = m * QTransform::fromScale(dpr, dpr);
    return m;
}

// Liang-Barsky clip of a device line to the rectangle [lo, hi]^2; false when nothing is left.
bool clip_to(QLineF& l, qreal lo_x, qreal lo_y, qreal hi_x, qreal hi_y)
{
    const qreal x0 = l.x1(), y0 = l.y1();
    const qreal dx = l.x2() - x0, dy = l.y2() - y0;
    qreal t0 = 0.0, t1 = 1.0;
    const qreal p[4] = {-dx, dx, -dy, dy};
    const qreal q[4] = {x0 - lo_x, hi_x - x0, y0 - lo_y, hi_y - y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0)
                return false;
            continue;
        }
        const qreal r = q[k] / p[k];
        if (p[k] < 0.0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
    }
    l = QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
    return true;
}

// Maps a line to device pixels and decides whether it can be seen on a wd x hd image. Lines
// that cannot are dropped; absurdly long ones are cut (see coord_limit).
bool map_visible(const QTransform& m, const QLineF& plot, qreal wd, qreal hd, QLineF& out)
{
    out = m.map(plot);
    const qreal x1 = out.x1(), y1 = out.y1(), x2 = out.x2(), y2 = out.y2();
    if (!(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2)))
        return false;
    if (std::max(x1, x2) < -reject_margin || std::min(x1, x2) > wd + reject_margin
        || std::max(y1, y2) < -reject_margin || std::min(y1, y2) > hd + reject_margin)
        return false;
    if (std::max({std::abs(x1), std::abs(y1), std::abs(x2), std::abs(y2)}) > coord_limit)
        return clip_to(out, -16.0, -16.0, wd + 16.0, hd + 16.0);
    return true;
}

void fill_back(QImage& out, QSize device, const QColor& back)
{
    if (out.size() != device || out.format() != QImage::Format_RGB32)
        out = QImage(device, QImage::Format_RGB32);
    out.setDevicePixelRatio(1.0);
    out.fill(back.rgb());
}

// floor() for the clipped coordinates, which are never below -1: truncation of a value made
// positive, without a libm call per pixel.
inline int floor_clipped(qreal v)
{
    return int(v + 16.0) - 16;
}

// One aliased line, one device pixel wide, written straight into an RGB32 image. Steps along
// the major axis over every pixel column (or row) that holds a part of the line, both end
// pixels included as a square-capped 1 px pen covers them, and lights the pixel the line passes
// through at that column's centre. QPainter's cosmetic stroker lights the same pixels or,
// where a line passes within rounding of a pixel edge, the neighbouring one.
void raster_line(std::uint32_t* bits, std::ptrdiff_t stride, int w, int h, QLineF l, QRgb rgb)
{
    if (!clip_to(l, -1.0, -1.0, qreal(w) + 1.0, qreal(h) + 1.0))
        return;
    qreal a1 = l.x1(), b1 = l.y1(), a2 = l.x2(), b2 = l.y2();  // a: major axis, b: minor
    const bool steep = std::abs(b2 - b1) > std::abs(a2 - a1);
    if (steep) {
        std::swap(a1, b1);
        std::swap(a2, b2);
    }
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    // Along the major axis one step moves `major_step` words, along the minor `minor_step`.
    const std::ptrdiff_t major_step = steep ? stride : 1;
    const std::ptrdiff_t minor_step = steep ? 1 : stride;
    const int major_len = steep ? h : w;
    const int minor_len = steep ? w : h;
    const std::uint32_t c = rgb | 0xff000000u;

    const qreal slope = a2 > a1 ? (b2 - b1) / (a2 - a1) : 0.0;
    const int first = floor_clipped(a1);
    const int last = floor_clipped(a2);
    auto plot = [&](int major, qreal minor) {
        const int m = floor_clipped(minor);
        if (major >= 0 && major < major_len && m >= 0 && m < minor_len)
            bits[major * major_step + m * minor_step] = c;
    };
    // The end pixels sample the line at its ends where the centre lies beyond them.
    plot(first, b1 + (std::clamp(qreal(first) + 0.5, a1, a2) - a1) * slope);
    if (last == first)
        return;
    const int lo = std::max(first + 1, 0);
    const int hi = std::min(last - 1, major_len - 1);
    if (lo <= hi) {
        qreal minor = b1 + (qreal(lo) + 0.5 - a1) * slope;
        std::uint32_t* p = bits + lo * major_step;
        for (int i = lo; i <= hi; ++i, p += major_step, minor += slope) {
            const int m = floor_clipped(minor);
            if (m >= 0 && m < minor_len)
                p[m * minor_step] = c;
        }
    }
    plot(last, b1 + (std::min(qreal(last) + 0.5, a2) - a1) * slope);
}

} // namespace

bool mappable(const plot_window& w, QSize size)
{
    return w.width != 0.0f && w.height != 0.0f && std::isfinite(w.width) && std::isfinite(w.height)
        && std::isfinite(w.left) && std::isfinite(w.top) && size.width() > 0 && size.height() > 0;
}

QTransform plot_transform(const plot_window& w, QSize size)
{
    if (!mappable(w, size))
        return QTransform{};
    const qreal sx = qreal(size.width()) / qreal(w.width);
    const qreal sy = qreal(size.height()) / qreal(w.height);
    return QTransform(sx, 0.0, 0.0, sy, -qreal(w.left) * sx, -qreal(w.top) * sy);
}

std::vector<QLineF> grid_lines(std::int16_t step_x)
{
    std::vector<QLineF> lines;
    if (step_x <= 0) {
        lines.emplace_back(-4000.0f, -5000.0f, -4000.0f, 5000.0f);
        lines.emplace_back(-8000.0f, -3000.0f, 8000.0f, -3000.0f);
    } else {
        lines.reserve(std::size_t(8000 / step_x + 6000 / step_x + 3));
        for (int x = -4000; x <= 4000; x += step_x)
            lines.emplace_back(float(x), -5000.0f, float(x), 5000.0f);
        for (int y = -3000; y <= 3000; y += step_x)
            lines.emplace_back(-8000.0f, float(y), 8000.0f, float(y));
    }
    lines.emplace_back(-8000.0f, 0.0f, 8000.0f, 0.0f);
    return lines;
}

int trace_segments(std::int16_t trace_end)
{
    return std::clamp(int(trace_end), -1, sweep_len - 1) + 1;
}

QLineF trace_segment(const scope_state& s, int i)
{
    const float z = float(s.zoom);
    const std::int32_t x1 = std::int32_t(s.zoom) * i;
    const std::int32_t x2 = std::int32_t(s.zoom) * (i + 1);
    const float y1 = z * s.sample_buf[std::size_t(i)];
    const float y2 = z * s.sample_buf[std::size_t(i) + 1];
    return QLineF(float(x1), y1, float(x2), y2);
}

void render_plain(QImage& out, const plot_picture& pic, const scope_state& s, QSize size, qreal dpr)
{
    out = QImage(size * dpr, QImage::Format_RGB32);
    out.setDevicePixelRatio(dpr);
    out.fill(pic.back.rgb());
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (pic.grid && mappable(pic.grid_window, size)) {
        p.setWorldTransform(plot_transform(pic.grid_window, size));
        const auto lines = grid_lines(pic.step_x);
        p.setPen(line_pen(grid_rgb));
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            p.drawLine(lines[i]);
        p.setPen(line_pen(zero_line_rgb));
        p.drawLine(lines.back());
    }
    if (pic.trace && mappable(pic.trace_window, size)) {
        p.setWorldTransform(plot_transform(pic.trace_window, size));
        p.setPen(line_pen(trace_rgb));
        const int n = trace_segments(pic.trace_end);
        for (int i = 0; i < n; ++i)
            p.drawLine(trace_segment(s, i));
    }
}

void plot_renderer::draw_grid(QImage& img, const grid_key& k)
{
    const QSize device = k.size * k.dpr;
    fill_back(img, device, QColor(k.back));
    if (!mappable(k.window, k.size))
        return;
    const QTransform m = device_transform(k.window, k.size, k.dpr);
    const auto plot_lines = grid_lines(k.step_x);
    const qreal wd = device.width(), hd = device.height();
    lines_.clear();
    for (std::size_t i = 0; i + 1 < plot_lines.size(); ++i) {
        QLineF l;
        if (map_visible(m, plot_lines[i], wd, hd, l))
            lines_.push_back(l);
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(line_pen(grid_rgb));
    p.drawLines(lines_.data(), int(lines_.size()));
    QLineF zero;
    if (map_visible(m, plot_lines.back(), wd, hd, zero)) {
        p.setPen(line_pen(zero_line_rgb));
        p.drawLine(zero);
    }
}

void plot_renderer::render(QImage& out, const plot_picture& pic, const scope_state& s, QSize size,
                           qreal dpr)
{
    const QSize device = size * dpr;
    if (pic.grid) {
        const grid_key k{pic.back.rgb(), pic.step_x, pic.grid_window, size, dpr};
        if (!grid_valid_ || !(k == grid_key_)) {
            draw_grid(grid_, k);
            grid_key_ = k;
            grid_valid_ = true;
            ++grid_renders_;
        }
        if (out.size() != device || out.format() != QImage::Format_RGB32)
            out = QImage(device, QImage::Format_RGB32);
        // Copy into the image's own memory rather than sharing the grid's: the trace is drawn
        // into it next, and sharing would make QPainter allocate and copy again.
        if (grid_.sizeInBytes() > 0)
            std::memcpy(out.bits(), grid_.constBits(), std::size_t(grid_.sizeInBytes()));
        out.setDevicePixelRatio(1.0);
    } else {
        fill_back(out, device, pic.back);
    }

    if (pic.trace && mappable(pic.trace_window, size)) {
        const QTransform m = device_transform(pic.trace_window, size, dpr);
        const qreal wd = device.width(), hd = device.height();
        const int n = trace_segments(pic.trace_end);
        auto* bits = reinterpret_cast<std::uint32_t*>(out.bits());
        const std::ptrdiff_t stride = out.bytesPerLine() / 4;
        for (int i = 0; i < n; ++i) {
            QLineF l;
            if (map_visible(m, trace_segment(s, i), wd, hd, l))
                raster_line(bits, stride, device.width(), device.height(), l, trace_rgb);
        }
    }
    out.setDevicePixelRatio(dpr);
}

} // namespace dso
