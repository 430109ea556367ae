// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

#include "plot_geometry.h"

namespace dso {

// Makes the plot's picture as pixels: an RGB32 image of size x dpr device pixels with that
// device pixel ratio.
//
// The background (the clear colour and the grid of the last step and window) is kept as an
// image, drawn through QPainter from lines mapped to device pixels and clipped to near the
// image first. The trace goes through a rasteriser of our own straight into the pixels
// (QPainter's spends ~0.8 us a segment); it lights the pixel each segment passes through at
// every column (or row) centre, which is where QPainter's cosmetic stroker lights it or, where
// a line passes within rounding of a pixel edge, a neighbour.
//
// The picture last made is kept too. A new one over the same background differs only in its
// trace, so render() restores the background in the columns where the trace changed and draws
// there the segments that meet them; the result is exactly what render_full() makes. The grid
// being level and upright lines, the background has only a few distinct rows; the restore
// copies from those, which stay in the cache between pictures, rather than from the whole
// background image, which does not.
class plot_renderer {
public:
    // The kept picture brought to `pic`.
    const QImage& render(const plot_picture& pic, QSize size, qreal dpr);

    // The whole picture made afresh into `out`, whatever is kept.
    void render_full(QImage& out, const plot_picture& pic, QSize size, qreal dpr);

    // The device columns the last render() redrew: every column when it made the whole
    // picture, none when nothing had changed.
    const std::vector<column_span>& last_columns() const { return last_columns_; }

    // Counts, for tests and benchmarks: backgrounds drawn, whole pictures, partial ones.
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
    void restore(QImage& img, const std::vector<column_span>& spans) const;
    void draw_trace(QImage& img, const plot_picture& pic, const std::vector<column_span>* only);

    QImage back_;
    background_key back_key_;
    bool back_valid_ = false;
    // The background's distinct rows one after another, and where each row's is among them.
    std::vector<std::uint32_t> kind_pixels_;
    std::vector<std::size_t> row_kind_;

    QImage image_;
    plot_picture shown_;
    QSize shown_size_;
    qreal shown_dpr_ = 0;
    bool kept_ = false;
    std::vector<column_span> last_columns_;

    std::uint64_t grid_renders_ = 0;
    std::uint64_t full_renders_ = 0;
    std::uint64_t strip_renders_ = 0;
};

} // namespace dso
