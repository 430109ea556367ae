// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QSize>
#include <QTransform>

#include <cstdint>
#include <vector>

#include "scope_state.h"

namespace dso {

// The coordinate window of the plot: x runs from left to left + width across the surface, y from
// top to top + height down it (the height is negative, so y grows upward).
struct plot_window {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    friend bool operator==(const plot_window&, const plot_window&) = default;
};

// What the picture consists of since the last clear. The drawing operations only record this;
// the picture is made from it when it is next shown.
struct plot_picture {
    QColor back = Qt::black;         // the colour of the last clear
    bool grid = false;               // wave_back ran since the clear
    std::int16_t step_x = 20;        // its step
    plot_window grid_window;         // the window it was drawn in
    bool trace = false;              // draw_trace ran since the clear
    std::int16_t trace_end = -1;     // the last segment drawn (the highest asked for)
    plot_window trace_window;        // the window of the last draw_trace

    friend bool operator==(const plot_picture&, const plot_picture&) = default;
};

// The fixed figures of the drawing.
inline constexpr QRgb grid_rgb = qRgb(0, 100, 0);
inline constexpr QRgb zero_line_rgb = qRgb(100, 230, 0);
inline constexpr QRgb trace_rgb = qRgb(255, 255, 255);

// Plot units to logical pixels for a surface of `size` logical pixels. Identity for a window
// that cannot be mapped (width or height 0, or not finite): nothing is drawn then.
QTransform plot_transform(const plot_window& w, QSize size);
bool mappable(const plot_window& w, QSize size);

// Grid lines in plot units, in drawing order: vertical ones left to right, horizontal ones
// bottom to top, then the zero line. A step of 0 or less would never end the loop; it draws the
// one line at -4000 and the one at -3000 that such a loop draws over and over.
std::vector<QLineF> grid_lines(std::int16_t step_x);

// Trace segment i in plot units. trace_end is held to -1..799 so that i + 1 stays in the buffer.
int trace_segments(std::int16_t trace_end);
QLineF trace_segment(const scope_state& s, int i);

// The straightforward drawing, kept as the reference for tests and benchmarks: every line of
// the picture in window coordinates with QPainter's drawLine, aliased, 1 px cosmetic pen.
// `out` becomes an RGB32 image of size * dpr device pixels with that device pixel ratio.
void render_plain(QImage& out, const plot_picture& pic, const scope_state& s, QSize size, qreal dpr);

// The fast drawing. The grid of the last step, window, colour, size and ratio is kept as an
// image and copied (it is drawn through QPainter from device-mapped lines, so its pixels are
// exactly render_plain's); the trace is mapped to device pixels once, lines that cannot reach
// the image are dropped, and the rest go through a rasteriser of our own straight into the
// pixels (QPainter's spends ~0.8 us a segment), which lights the pixels render_plain lights or,
// where a line passes within rounding of a pixel edge, their neighbours.
class plot_renderer {
public:
    void render(QImage& out, const plot_picture& pic, const scope_state& s, QSize size, qreal dpr);

    // Number of times the grid had to be drawn afresh (tests).
    std::uint64_t grid_renders() const { return grid_renders_; }

private:
    struct grid_key {
        QRgb back = 0;
        std::int16_t step_x = 0;
        plot_window window;
        QSize size;
        qreal dpr = 0;
        friend bool operator==(const grid_key&, const grid_key&) = default;
    };

    void draw_grid(QImage& img, const grid_key& k);

    QImage grid_;
    grid_key grid_key_;
    bool grid_valid_ = false;
    std::vector<QLineF> lines_;  // reused between renders
    std::uint64_t grid_renders_ = 0;
};

} // namespace dso
