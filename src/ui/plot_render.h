// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

#include "plot_geometry.h"

namespace dso {

// Makes the plot's picture as pixels: an RGB32 image of size x dpr device pixels with that
// device pixel ratio, whole or any rectangle of it.
//
// The background (the clear colour and the grid of the last step and window) is kept as an
// image, drawn through QPainter from lines mapped to device pixels and clipped to near the
// image first. The trace goes through a rasteriser of our own straight into the pixels
// (QPainter's spends ~0.8 us a segment); it lights the pixel each segment passes through at
// every column (or row) centre, which is where QPainter's cosmetic stroker lights it or, where
// a line passes within rounding of a pixel edge, a neighbour.
//
// No picture is kept: a paint asks for the rectangles it needs, and each is made from the
// background and the segments that meet its columns, into one small buffer reused from paint
// to paint. The grid being level and upright lines, the background has only a few distinct
// rows, and the rectangle's rows are copied from those. Both stay in the cache between
// pictures, where a kept picture of the whole plot and its background do not; the result is
// exactly the same rectangle of what render_full() makes.
class plot_renderer {
public:
    // The picture in `area` (device pixels; the part inside the image) alone, as an image of
    // the area's size with that device pixel ratio. Valid until the next call.
    const QImage& render_area(const plot_picture& pic, QSize size, qreal dpr, QRect area);

    // The same pixels written straight into `bits`, the area's top-left pixel of RGB32 pixels
    // `stride` words a row (a window's backing store, say), sparing the copy out of an image.
    void render_into(std::uint32_t* bits, std::ptrdiff_t stride, const plot_picture& pic, QSize size, qreal dpr,
                     QRect area);

    // The whole picture into `out`.
    void render_full(QImage& out, const plot_picture& pic, QSize size, qreal dpr);

    // Counts, for tests and benchmarks: backgrounds drawn; areas made that were the whole
    // picture, and those that were a part of it.
    std::uint64_t grid_renders() const { return grid_renders_; }
    std::uint64_t full_renders() const { return full_renders_; }
    std::uint64_t strip_renders() const { return strip_renders_; }

private:
    struct background_key {
        std::uint32_t back = 0;
        bool grid = false;
        std::int16_t step_x = 0;
        plot_window window;
        QSize size;
        qreal dpr = 0;
        friend bool operator==(const background_key&, const background_key&) = default;
    };

    const QImage& background(const plot_picture& pic, QSize size, qreal dpr);
    void draw_background(const background_key& k);
    void find_row_kinds();
    // Into `bits` (the area's top-left pixel, `stride` words a row) every segment that meets
    // the area's columns, on a picture of w x h device pixels.
    void draw_trace(std::uint32_t* bits, std::ptrdiff_t stride, int w, int h, QRect area, const plot_picture& pic);

    QImage back_;
    background_key back_key_;
    bool back_valid_ = false;
    // The background's distinct rows one after another, and where each row's is among them.
    std::vector<std::uint32_t> kind_pixels_;
    std::vector<std::size_t> row_kind_;

    // The columns each segment can light, for the zoom, window and width they were found for.
    struct segments_key {
        std::int16_t zoom = 0;
        plot_window window;
        int width = 0;
        friend bool operator==(const segments_key&, const segments_key&) = default;
    };
    segments_key segments_key_;
    std::vector<column_span> segment_columns_;

    std::vector<std::uint32_t> area_pixels_;
    QImage area_;

    std::uint64_t grid_renders_ = 0;
    std::uint64_t full_renders_ = 0;
    std::uint64_t strip_renders_ = 0;
};

} // namespace dso
