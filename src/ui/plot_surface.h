// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QWidget>

#include <cstdint>

#include "plot_geometry.h"
#include "plot_render.h"

class QPainter;

namespace dso {

class overlay_line;

// The plot picture box: a coordinate window in plot units, a background colour, a persistent
// picture made by clear / wave_back / draw_trace, the cross-hair lines and the readout label
// over it, and the pointer in plot units.
//
// The drawing operations record what the picture consists of (plot_picture: the grid's step
// and window, and a snapshot of the trace's zoom, window and samples) and ask for a paint; the
// picture is made from that record when it is painted, so a burst of redraws costs one
// picture. A paint asks only for the columns where the trace changed since the last request,
// and the renderer makes only those; the window's frame gate (frame_gate.h) holds paints to
// one pass per display frame.
class plot_surface : public QWidget {
    Q_OBJECT

public:
    explicit plot_surface(QWidget* parent = nullptr);
    ~plot_surface() override;

    // The coordinate window. Setting it changes the next drawing, pointer positions and object
    // places, never the picture already drawn. Before start-up sets it, it is the box's own
    // twips: left 0, top 0, width 8000, height 5000.
    float scale_left() const { return window_.left; }
    float scale_top() const { return window_.top; }
    float scale_width() const { return window_.width; }
    float scale_height() const { return window_.height; }
    void set_scale_left(float v) { window_.left = v; }
    void set_scale_top(float v) { window_.top = v; }
    void set_scale_width(float v) { window_.width = v; }
    void set_scale_height(float v) { window_.height = v; }
    const plot_window& window() const { return window_; }

    // The colour of the next clear.
    void set_back_color(QColor c);
    QColor back_color() const { return back_; }

    // The drawing operations.
    void clear();
    // Clears, then the grid with this step and the zero line. A step of 0 or less (never passed
    // by the program) draws the first vertical and first horizontal line only, as a loop that
    // never advances would, and returns.
    void wave_back(std::int16_t step_x);
    // The trace segments 0..trace_end of these samples at this zoom over what is there.
    // Negative: nothing. 800 or more (never passed by the program) is held to 799, the last
    // segment that stays inside the buffer.
    void draw_trace(std::int16_t trace_end, std::int16_t zoom, const sample_array& samples);

    // For tests and benchmarks.
    quint64 redraw_requests() const { return wave_backs_; }  // number of wave_back calls
    quint64 renders() const;                                 // pictures painted, whole or partly
    const plot_picture& picture() const { return picture_; }
    const plot_renderer& renderer() const { return renderer_; }
    quint64 direct_paints() const { return direct_paints_; }  // paints made in the target's memory
    // The whole picture, without the objects over it, made now.
    QImage rendered_image();

    // The objects over the picture.
    QWidget* x_line();
    QWidget* y_line();
    QLabel* cordinate() { return cordinate_; }

    // Moving ends, in plot units of the current window. The objects keep their place in pixels
    // when the window later changes.
    void set_x_line_y(float y1, float y2);
    void set_y_line_x(float x1, float x2);
    void set_cordinate_left(float left);
    void set_cordinate_top(float top);

    // The same in twips from the plot's top-left corner (start-up, before the window is set).
    void set_x_line_y_twips(int y1, int y2);
    void set_y_line_x_twips(int x1, int x2);

    // Widget pixels to plot units of the current window.
    QPointF to_plot(QPointF px) const;

signals:
    // Buttons held (1 left, 2 right, 4 middle, or-ed), shift keys (1 shift, 2 ctrl, 4 alt),
    // and the pointer in plot units.
    void mouse_moved(int button, int shift, float x, float y);
    // The button released (1, 2 or 4; 0 for any other).
    void mouse_released(int button, int shift, float x, float y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void picture_changed();
    void request_paint();
    plot_mapping object_mapping() const;
    bool paint_direct(QPainter& p, const QRegion& wanted);

    plot_window window_{0.0f, 0.0f, 8000.0f, 5000.0f};
    QColor back_{255, 224, 192};
    plot_picture picture_;
    plot_picture requested_;  // the picture the last paint request was for
    bool request_posted_ = false;
    bool pristine_ = true;  // nothing drawn yet: the box shows its background colour
    plot_renderer renderer_;
    quint64 wave_backs_ = 0;
    quint64 direct_paints_ = 0;

    overlay_line* x_line_ = nullptr;
    overlay_line* y_line_ = nullptr;
    QLabel* cordinate_ = nullptr;
};

} // namespace dso
