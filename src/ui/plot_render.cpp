// SPDX-License-Identifier: MIT
#include "plot_render.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dso {

namespace {

QPen line_pen(std::uint32_t rgb)
{
    QPen pen{QColor(QRgb(rgb))};
    pen.setWidth(1);
    pen.setCosmetic(true);
    return pen;
}

QLineF to_qline(const px_line& l)
{
    return QLineF(l.x1, l.y1, l.x2, l.y2);
}

void fill_back(QImage& out, QSize device, std::uint32_t back)
{
    if (out.size() != device || out.format() != QImage::Format_RGB32)
        out = QImage(device, QImage::Format_RGB32);
    out.setDevicePixelRatio(1.0);
    out.fill(QRgb(back | 0xff000000u));
}

// floor() for the clipped coordinates, which are never below -1: truncation of a value made
// positive, without a libm call per pixel.
inline int floor_clipped(qreal v)
{
    return int(v + 16.0) - 16;
}

// One aliased line, one device pixel wide, on a w x h image of which `bits` holds the pixels in
// `area` (its top-left pixel first, `stride` words a row). Steps along the major axis over
// every pixel column (or row) that holds a part of the line, both end pixels included as a
// square-capped 1 px pen covers them, and lights the pixel the line passes through at that
// column's centre. The steps are the same whatever the area, so that an area gets exactly the
// pixels the whole image does there.
void raster_line(std::uint32_t* bits, std::ptrdiff_t stride, int w, int h, const QRect& area, px_line l,
                 std::uint32_t rgb)
{
    if (!clip_line(l, -1.0, -1.0, qreal(w) + 1.0, qreal(h) + 1.0))
        return;
    qreal a1 = l.x1, b1 = l.y1, a2 = l.x2, b2 = l.y2;  // a: major axis, b: minor
    const bool steep = std::abs(b2 - b1) > std::abs(a2 - a1);
    if (steep) {
        std::swap(a1, b1);
        std::swap(a2, b2);
    }
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    // Along the major axis one step moves `major_step` words, along the minor `minor_step`;
    // the area spans major_lo..major_hi and minor_lo..minor_hi.
    const std::ptrdiff_t major_step = steep ? stride : 1;
    const std::ptrdiff_t minor_step = steep ? 1 : stride;
    const int major_len = steep ? h : w;
    const int major_lo = steep ? area.top() : area.left();
    const int major_hi = steep ? area.bottom() : area.right();
    const int minor_lo = steep ? area.left() : area.top();
    const int minor_hi = steep ? area.right() : area.bottom();
    const std::uint32_t c = rgb | 0xff000000u;

    const qreal slope = a2 > a1 ? (b2 - b1) / (a2 - a1) : 0.0;
    const int first = floor_clipped(a1);
    const int last = floor_clipped(a2);
    auto plot = [&](int major, qreal minor) {
        const int m = floor_clipped(minor);
        if (major >= major_lo && major <= major_hi && m >= minor_lo && m <= minor_hi)
            bits[(major - major_lo) * major_step + (m - minor_lo) * minor_step] = c;
    };
    // The end pixels sample the line at its ends where the centre lies beyond them.
    plot(first, b1 + (std::clamp(qreal(first) + 0.5, a1, a2) - a1) * slope);
    if (last == first)
        return;
    const int lo = std::max(first + 1, 0);
    const int hi = std::min({last - 1, major_len - 1, major_hi});
    if (lo <= hi) {
        qreal minor = b1 + (qreal(lo) + 0.5 - a1) * slope;
        for (int i = lo; i <= hi; ++i, minor += slope) {
            const int m = floor_clipped(minor);
            if (i >= major_lo && m >= minor_lo && m <= minor_hi)
                bits[(i - major_lo) * major_step + (m - minor_lo) * minor_step] = c;
        }
    }
    plot(last, b1 + (std::min(qreal(last) + 0.5, a2) - a1) * slope);
}

} // namespace

const QImage& plot_renderer::background(const plot_picture& pic, QSize size, qreal dpr)
{
    background_key k{pic.back_rgb, pic.grid, 0, {}, size, dpr};
    if (pic.grid) {
        k.step_x = pic.step_x;
        k.window = pic.grid_window;
    }
    if (!back_valid_ || !(k == back_key_)) {
        draw_background(k);
        find_row_kinds();
        back_key_ = k;
        back_valid_ = true;
        ++grid_renders_;
    }
    return back_;
}

void plot_renderer::draw_background(const background_key& k)
{
    const QSize device = k.size * k.dpr;
    fill_back(back_, device, k.back);
    if (!k.grid)
        return;
    const plot_mapping m = map_window(k.window, device.width(), device.height());
    if (!m.valid())
        return;
    const auto plot_lines = grid_lines(k.step_x);
    const qreal wd = device.width(), hd = device.height();
    std::vector<QLineF> lines;
    lines.reserve(plot_lines.size());
    for (std::size_t i = 0; i + 1 < plot_lines.size(); ++i) {
        px_line l;
        if (device_line(m, plot_lines[i], wd, hd, l))
            lines.push_back(to_qline(l));
    }
    QPainter p(&back_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(line_pen(grid_rgb));
    p.drawLines(lines.data(), int(lines.size()));
    px_line zero;
    if (device_line(m, plot_lines.back(), wd, hd, zero)) {
        p.setPen(line_pen(zero_line_rgb));
        p.drawLine(to_qline(zero));
    }
}

void plot_renderer::find_row_kinds()
{
    kind_pixels_.clear();
    row_kind_.clear();
    const int w = back_.width(), h = back_.height();
    if (w <= 0 || h <= 0)
        return;
    const auto row_bytes = std::size_t(w) * 4;
    row_kind_.reserve(std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(back_.constScanLine(y));
        std::size_t k = 0;
        const std::size_t kinds = kind_pixels_.size() / std::size_t(w);
        while (k < kinds && std::memcmp(kind_pixels_.data() + k * std::size_t(w), row, row_bytes) != 0)
            ++k;
        if (k == kinds)
            kind_pixels_.insert(kind_pixels_.end(), row, row + w);
        row_kind_.push_back(k * std::size_t(w));
    }
}

void plot_renderer::draw_trace(std::uint32_t* bits, std::ptrdiff_t stride, int w, int h, QRect area,
                               const plot_picture& pic)
{
    if (!pic.trace)
        return;
    const plot_mapping m = map_window(pic.trace_window, w, h);
    if (!m.valid())
        return;
    const segments_key k{pic.zoom, pic.trace_window, w};
    if (!(k == segments_key_) || segment_columns_.empty()) {
        segment_columns_.resize(sweep_len);
        for (int i = 0; i < sweep_len; ++i)
            segment_columns_[std::size_t(i)] = segment_columns(m.x, pic.zoom, i, w);
        segments_key_ = k;
    }
    const int n = trace_segments(pic.trace_end);
    for (int i = 0; i < n; ++i) {
        const column_span& c = segment_columns_[std::size_t(i)];
        if (c.first > c.last || c.last < area.left() || c.first > area.right())
            continue;
        px_line l;
        if (device_line(m, trace_segment(pic.zoom, pic.samples, i), w, h, l))
            raster_line(bits, stride, w, h, area, l, trace_rgb);
    }
}

void plot_renderer::render_full(QImage& out, const plot_picture& pic, QSize size, qreal dpr)
{
    const QImage& back = background(pic, size, dpr);
    if (out.size() != back.size() || out.format() != QImage::Format_RGB32)
        out = QImage(back.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(1.0);
    // Into the image's own memory rather than sharing the background's: the trace is drawn
    // into it next, and sharing would make the first write copy it again.
    if (back.sizeInBytes() > 0)
        std::memcpy(out.bits(), back.constBits(), std::size_t(back.sizeInBytes()));
    draw_trace(reinterpret_cast<std::uint32_t*>(out.bits()), out.bytesPerLine() / 4, out.width(), out.height(),
               out.rect(), pic);
    out.setDevicePixelRatio(dpr);
}

const QImage& plot_renderer::render_area(const plot_picture& pic, QSize size, qreal dpr, QRect area)
{
    area &= background(pic, size, dpr).rect();
    const auto aw = std::size_t(std::max(area.width(), 0)), ah = std::size_t(std::max(area.height(), 0));
    if (area_pixels_.size() < std::max(aw * ah, std::size_t(1)))  // never shrunk: growing again would clear it
        area_pixels_.resize(std::max(aw * ah, std::size_t(1)));
    area_ = QImage(reinterpret_cast<uchar*>(area_pixels_.data()), int(aw), int(ah), qsizetype(aw * 4),
                   QImage::Format_RGB32);
    if (area.isEmpty())
        return area_;
    render_into(area_pixels_.data(), std::ptrdiff_t(aw), pic, size, dpr, area);
    area_.setDevicePixelRatio(dpr);
    return area_;
}

void plot_renderer::render_into(std::uint32_t* bits, std::ptrdiff_t stride, const plot_picture& pic, QSize size,
                                qreal dpr, QRect area)
{
    const QImage& back = background(pic, size, dpr);
    area &= back.rect();
    if (area.isEmpty())
        return;
    const auto aw = std::size_t(area.width());
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(bits + std::ptrdiff_t(y - area.top()) * stride,
                    kind_pixels_.data() + row_kind_[std::size_t(y)] + area.left(), aw * 4);
    draw_trace(bits, stride, back.width(), back.height(), area, pic);
    ++(area == back.rect() ? full_renders_ : strip_renders_);
}

} // namespace dso
