// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <cstdint>

#include "plot_render.h"
#include "scope_state.h"

namespace dso {

class overlay_line;

// The plot picture box: a coordinate window in plot units, a background colour, a persistent
// picture made by clear / wave_back / draw_trace, the cross-hair lines and the readout label
// over it, and the pointer in plot units.
//
// Drawing is deferred. The program asks for a full redraw after every sample it receives, far
// more often than a screen can show; so the drawing operations only record what the picture
// consists of since the last clear (the grid's step and window, the trace's last segment and
// window), ask for a paint with update(), and the picture is made from that record at most
// once per displayed frame, when it is next painted (or when rendered_image() is asked for).
//
// Why the picture made at paint time is the one the immediate drawing would show at that
// moment: the grid depends only on the step, window, colour and size, all recorded with the
// operation. The trace also depends on zoom and sample_buf, which are read when the picture is
// made; but every handler that changes zoom, the samples or trace_end ends with a redraw
// (wave_back, then draw_trace) before the event loop runs again, so by the time a paint runs,
// the last draw_trace was made from exactly the values it reads. clear_wave zeroes the samples
// after a wave_back that records no trace, so nothing reads them for that picture. Changing the
// window records nothing and does not touch the picture already made; every caller that
// changes it redraws, which records the new window.
class plot_surface : public QWidget {
    Q_OBJECT

public:
    explicit plot_surface(const scope_state& state, QWidget* parent = nullptr);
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
    // The trace segments 0..trace_end over what is there. Negative: nothing. 800 or more (never
    // passed by the program) is held to 799, the last segment that stays inside sample_buf.
    void draw_trace(std::int16_t trace_end);

    // For tests and benchmarks.
    quint64 redraw_requests() const { return wave_backs_; }  // number of wave_back calls
    quint64 renders() const { return renders_; }             // pictures actually made
    const plot_picture& picture() const { return picture_; }
    // The persistent picture, without the objects over it; made now if it is out of date.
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
    void set_cordinate_pos(float left, float top);  // Left, then Top

    // The same in twips from the plot's top-left corner (start-up, before the window is set).
    void set_x_line_y_twips(int y1, int y2);
    void set_y_line_x_twips(int x1, int x2);

    // Conversions between widget pixels and plot units of the current window.
    QPointF to_plot(QPointF px) const;
    // False (and `px` untouched) when the window cannot be mapped (width or height 0).
    bool to_pixels(QPointF plot, QPointF& px) const;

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
    bool up_to_date() const;
    void render_now();
    bool map_x(float x, int& px) const;
    bool map_y(float y, int& py) const;

    const scope_state& state_;
    plot_window window_{0.0f, 0.0f, 8000.0f, 5000.0f};
    QColor back_{255, 224, 192};
    plot_picture picture_;
    bool stale_ = true;
    bool pristine_ = true;  // nothing drawn yet: the box shows its background colour
    QImage image_;
    plot_renderer renderer_;
    quint64 wave_backs_ = 0;
    quint64 renders_ = 0;

    // Caps paints at the screen's frame rate however often the picture changes.
    QElapsedTimer since_paint_;
    QTimer frame_timer_;
    bool paint_asked_ = false;

    overlay_line* x_line_ = nullptr;
    overlay_line* y_line_ = nullptr;
    QLabel* cordinate_ = nullptr;
};

} // namespace dso
