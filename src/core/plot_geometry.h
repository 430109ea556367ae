// SPDX-License-Identifier: MIT
#pragma once

// The plot's geometry as numbers: the coordinate window, the lines of grid and trace in plot
// units, the mapping from plot units to pixels, and the picture a run of drawing operations
// leaves, with what changed between two such pictures.

#include <array>
#include <cstdint>
#include <vector>

#include "scope_state.h"

namespace dso {

using sample_array = std::array<float, sample_slots>;

// The coordinate window: the left edge shows x = left, the right edge x = left + width, the top
// edge y = top and the bottom edge y = top + height (the height is negative: y grows upward).
struct plot_window {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    friend bool operator==(const plot_window&, const plot_window&) = default;
};

// What start-up sets and reset restores (reset leaves the height alone).
inline constexpr plot_window startup_window{0.0f, 300.0f, 800.0f, -600.0f};

// One straight line between two points in plot units. The ends are values of 32-bit floats,
// but for a trace end whose float product would overflow (see trace_segment).
struct plot_line {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;

    friend bool operator==(const plot_line&, const plot_line&) = default;
};

// The fixed colours of the drawing, 0xRRGGBB.
inline constexpr std::uint32_t grid_rgb = 0x006400;       // RGB(0, 100, 0)
inline constexpr std::uint32_t zero_line_rgb = 0x64e600;  // RGB(100, 230, 0)
inline constexpr std::uint32_t trace_rgb = 0xffffff;      // RGB(255, 255, 255)

// The grid step of a redraw, zoom x 20, formed as a 16-bit product (zoom is 1..61).
std::int16_t grid_step(std::int16_t zoom);

// Grid lines in drawing order: vertical ones left to right, horizontal ones bottom to top, then
// the zero line last. A step of 0 or less would never end the loop; it draws the one line at
// -4000 and the one at -3000 that such a loop draws over and over.
std::vector<plot_line> grid_lines(std::int16_t step_x);

// How many segments draw_trace draws: trace_end + 1, with trace_end held to -1..799 so that
// the end of the last one, sample trace_end + 1, stays inside the buffer.
int trace_segments(std::int16_t trace_end);

// Segment i, from (zoom i, zoom sample i) to (zoom (i + 1), zoom sample i + 1): the x values
// exact integer products, the y values rounded 32-bit float products. A product beyond the
// float range (3.4e38 at zoom 10) is kept exact rather than made infinite, so that the segment
// to such a sample still has a direction and shows where it crosses the window.
plot_line trace_segment(std::int16_t zoom, const sample_array& samples, int i);

// One axis of the mapping: `pixels` pixels show the plot units origin .. origin + extent.
struct axis_map {
    double origin = 0.0;
    double extent = 0.0;
    double pixels = 0.0;

    // False when nothing can be mapped: an extent of 0, no pixels, or a value that is not finite.
    bool valid() const;
    double to_px(double v) const { return (v - origin) * pixels / extent; }
    // The plot value at a pixel position; the origin when there are no pixels.
    double to_plot(double px) const { return pixels > 0.0 ? origin + px * extent / pixels : origin; }
};

struct plot_mapping {
    axis_map x;
    axis_map y;
    bool valid() const { return x.valid() && y.valid(); }
};

// The window over a surface of width x height pixels (device pixels for drawing, logical ones
// for the pointer and the objects over the plot).
plot_mapping map_window(const plot_window& w, double width_px, double height_px);

// A line in pixels of a surface, y growing downward.
struct px_line {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;

    friend bool operator==(const px_line&, const px_line&) = default;
};

// Cuts a line with finite ends to its part inside [lo_x, hi_x] x [lo_y, hi_y]; false when no
// part of it is. Each cut end lies on the edge it was cut at, and its other coordinate is
// found from the end nearer to that edge: from a far end (a sample of 1e20 lies some 1e18
// pixels away) the small difference to the near end would be lost in the far end's rounding.
bool clip_line(px_line& l, double lo_x, double lo_y, double hi_x, double hi_y);

// A line in plot units as drawn on a surface of width_px x height_px pixels: mapped to pixels,
// and false when it cannot light one of them (or an end is not finite). A line reaching
// further than 1e6 pixels from the surface is cut to near it, so that no coordinate overflows
// a rasteriser's fixed point; ordinary lines come out whole.
bool device_line(const plot_mapping& m, const plot_line& l, double width_px, double height_px, px_line& out);

// Where an object over the plot (a cross-hair line's end, the label's corner) lands for the
// plot value v: the nearest whole pixel. False when the axis cannot be mapped or v is not
// finite: the object then keeps its place. Far places are held to +-1e6 pixels, which all look
// alike, so that every place is a sane int.
bool object_px(const axis_map& m, float v, int& px);

// What the picture consists of since the last clear: the drawing operations record it, and the
// picture on screen is made from it. The trace is a snapshot of what draw_trace drew with, so
// later changes to the record never reach a picture already drawn.
struct plot_picture {
    std::uint32_t back_rgb = 0;   // the colour of the last clear
    bool grid = false;            // wave_back ran since the clear
    std::int16_t step_x = 20;     // its step
    plot_window grid_window;      // the window it was drawn in
    bool trace = false;           // draw_trace ran since the clear
    std::int16_t trace_end = -1;  // the last segment drawn
    plot_window trace_window;     // the window it was drawn in
    std::int16_t zoom = 1;        // and the zoom and samples it was drawn with
    sample_array samples{};

    friend bool operator==(const plot_picture&, const plot_picture&) = default;
};

// The drawing operations on the record.
void picture_clear(plot_picture& p, std::uint32_t back_rgb);
void picture_wave_back(plot_picture& p, std::uint32_t back_rgb, std::int16_t step_x, const plot_window& w);
// Nothing for a negative trace_end. A second trace before the next clear (the program never
// draws one) covers the first: the picture keeps the later one, with the longer of the two
// lengths when both were drawn from the same samples and view.
void picture_draw_trace(plot_picture& p, std::int16_t trace_end, std::int16_t zoom,
                        const sample_array& samples, const plot_window& w);

// A run of pixel columns, first..last inclusive.
struct column_span {
    int first = 0;
    int last = -1;

    friend bool operator==(const column_span&, const column_span&) = default;
};

// True when two pictures share their background: the same clear colour and, when there is a
// grid, the same step and window. Only the trace can then differ.
bool same_background(const plot_picture& a, const plot_picture& b);

// The pixel columns a segment of the trace can light on a surface `width_px` pixels wide: from
// the column of its left end to that of its right end, one more on each side for rounding at a
// pixel edge. Empty when it cannot light any.
column_span segment_columns(const axis_map& x, std::int16_t zoom, int i, int width_px);

// The columns, within 0..width_px - 1, where the picture b differs from a over the same
// background: those of every segment of a that b does not draw alike, and of every segment of b
// that a did not. Sorted, merged, disjoint. Restoring the background in them and drawing there
// each segment of b that meets them turns a's pixels into b's.
std::vector<column_span> changed_columns(const plot_picture& a, const plot_picture& b, double width_px,
                                         double height_px);

// True when the columns of `s` meet one of `spans` (sorted and disjoint).
bool meets(const column_span& s, const std::vector<column_span>& spans);

} // namespace dso
