// SPDX-License-Identifier: MIT
#include "plot_surface.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "twips.h"

namespace dso {

namespace {

constexpr double max_pictures_per_s = 30.0;
constexpr QRgb cross_hair_rgb = qRgb(192, 192, 0);
constexpr QRgb cordinate_text_rgb = qRgb(255, 255, 0);

// The lines' fixed ends, physical positions in twips from the plot's edges.
constexpr int x_line_x1_twips = -3000;
constexpr int x_line_x2_twips = 8000;
constexpr int y_line_y1_twips = -3000;
constexpr int y_line_y2_twips = 6000;

// Places far outside the surface all look alike; holding them here keeps every pixel
// position a sane int whatever a window or pointer value is.
constexpr double far_px = 1.0e6;

int to_int_px(double v)
{
    return int(std::lround(std::clamp(v, -far_px, far_px)));
}

int mouse_buttons(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0)
        | (b & Qt::MiddleButton ? 4 : 0);
}

int shift_keys(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0)
        | (m & Qt::AltModifier ? 4 : 0);
}

} // namespace

// A line object over the surface: two ends in the surface's pixels, drawn one pixel wide.
// It is a child widget covering the line's box, invisible to the mouse so that the surface
// keeps getting the pointer.
class overlay_line : public QWidget {
public:
    explicit overlay_line(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void set_ends(QPoint a, QPoint b)
    {
        a_ = a;
        b_ = b;
        setGeometry(QRect(a, b).normalized());
        update();
    }
    void set_y(int y1, int y2) { set_ends({a_.x(), y1}, {b_.x(), y2}); }
    void set_x(int x1, int x2) { set_ends({x1, a_.y()}, {x2, b_.y()}); }
    QPoint end1() const { return a_; }
    QPoint end2() const { return b_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (a_.x() == b_.x() || a_.y() == b_.y()) {
            p.fillRect(rect(), QColor(cross_hair_rgb));
            return;
        }
        QPen pen{QColor(cross_hair_rgb)};
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawLine(a_ - pos(), b_ - pos());
    }

private:
    QPoint a_, b_;
};

plot_surface::plot_surface(const scope_state& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    resize(twips_to_px(8000), twips_to_px(5000));
    setMouseTracking(true);
    // Every pixel is painted from the picture: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    picture_.back = back_;

    frame_timer_.setSingleShot(true);
    connect(&frame_timer_, &QTimer::timeout, this, [this] { update(); });

    // The objects in their layout places, in twips; start-up moves them.
    y_line_ = new overlay_line(this);
    y_line_->set_ends({twips_to_px(3960), twips_to_px(y_line_y1_twips)},
                      {twips_to_px(3960), twips_to_px(y_line_y2_twips)});
    x_line_ = new overlay_line(this);
    x_line_->set_ends({twips_to_px(x_line_x1_twips), twips_to_px(2280)},
                      {twips_to_px(x_line_x2_twips), twips_to_px(2280)});

    cordinate_ = new QLabel(this);
    cordinate_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cordinate_->setTextFormat(Qt::PlainText);
    cordinate_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cordinate_->setWordWrap(false);
    cordinate_->setFixedSize(twips_to_px(1695), twips_to_px(495));
    cordinate_->move(twips_to_px(6240), twips_to_px(4440));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSizeF(9.75);
    cordinate_->setFont(f);
    QPalette pal = cordinate_->palette();
    pal.setColor(QPalette::WindowText, QColor(cordinate_text_rgb));
    cordinate_->setPalette(pal);
    // Transparent: the label paints its text only. (The layout's pink background is never
    // seen: start-up makes it transparent before the window is shown.)
    cordinate_->setAutoFillBackground(false);
    cordinate_->setText(QStringLiteral("坐标"));
}

plot_surface::~plot_surface() = default;

QWidget* plot_surface::x_line()
{
    return x_line_;
}

QWidget* plot_surface::y_line()
{
    return y_line_;
}

void plot_surface::set_back_color(QColor c)
{
    back_ = c;
    if (pristine_) {
        picture_.back = c;
        picture_changed();
    }
}

void plot_surface::clear()
{
    picture_ = plot_picture{};
    picture_.back = back_;
    pristine_ = false;
    picture_changed();
}

void plot_surface::wave_back(std::int16_t step_x)
{
    ++wave_backs_;
    picture_ = plot_picture{};
    picture_.back = back_;
    picture_.grid = true;
    picture_.step_x = step_x;
    picture_.grid_window = window_;
    pristine_ = false;
    picture_changed();
}

void plot_surface::draw_trace(std::int16_t trace_end)
{
    if (trace_segments(trace_end) == 0)
        return;  // draws nothing
    const auto end = std::int16_t(std::min<int>(trace_end, sweep_len - 1));
    if (picture_.trace) {
        // A second trace over the same grid repeats the first one's segments; the program
        // never draws two between clears.
        picture_.trace_end = std::max(picture_.trace_end, end);
    } else {
        picture_.trace = true;
        picture_.trace_end = end;
    }
    picture_.trace_window = window_;
    pristine_ = false;
    picture_changed();
}

void plot_surface::picture_changed()
{
    stale_ = true;
    // A hidden surface is painted when it is shown; nothing to ask for until then.
    if (paint_asked_ || !isVisible())
        return;
    paint_asked_ = true;
    // At most one paint per screen frame, and no more than 30 a second: Qt merges update()
    // calls within one pass of the event loop, but a receiver returning to the loop between
    // bytes would still paint far more often than any screen shows. 30 pictures a second look
    // live for a sweeping trace and halve what painting costs at full frame rate.
    const QScreen* sc = screen();
    const double hz = sc && sc->refreshRate() > 1.0 ? sc->refreshRate() : 60.0;
    const auto frame_ms = qint64(std::max(1000.0 / max_pictures_per_s, 1000.0 / hz));
    const qint64 since = since_paint_.isValid() ? since_paint_.elapsed() : frame_ms;
    if (since >= frame_ms)
        update();
    else
        frame_timer_.start(int(frame_ms - since));
}

bool plot_surface::up_to_date() const
{
    return !stale_ && !image_.isNull() && image_.size() == size() * devicePixelRatioF()
        && image_.devicePixelRatio() == devicePixelRatioF();
}

void plot_surface::render_now()
{
    renderer_.render(image_, picture_, state_, size(), devicePixelRatioF());
    stale_ = false;
    ++renders_;
}

QImage plot_surface::rendered_image()
{
    if (!up_to_date())
        render_now();
    return image_;
}

void plot_surface::paintEvent(QPaintEvent* e)
{
    paint_asked_ = false;
    since_paint_.start();
    if (!up_to_date())
        render_now();
    QPainter p(this);
    p.drawImage(e->rect(), image_, QRectF(QPointF(e->rect().topLeft()) * image_.devicePixelRatio(),
                                          QSizeF(e->rect().size()) * image_.devicePixelRatio()));
}

QPointF plot_surface::to_plot(QPointF px) const
{
    const double w = width(), h = height();
    const double x = double(window_.left) + (w > 0 ? px.x() * double(window_.width) / w : 0.0);
    const double y = double(window_.top) + (h > 0 ? px.y() * double(window_.height) / h : 0.0);
    return {x, y};
}

bool plot_surface::map_x(float x, int& px) const
{
    if (window_.width == 0.0f || !std::isfinite(window_.width) || !std::isfinite(x))
        return false;
    px = to_int_px((double(x) - double(window_.left)) * double(width()) / double(window_.width));
    return true;
}

bool plot_surface::map_y(float y, int& py) const
{
    if (window_.height == 0.0f || !std::isfinite(window_.height) || !std::isfinite(y))
        return false;
    py = to_int_px((double(y) - double(window_.top)) * double(height()) / double(window_.height));
    return true;
}

bool plot_surface::to_pixels(QPointF plot, QPointF& px) const
{
    int x = 0, y = 0;
    if (!map_x(float(plot.x()), x) || !map_y(float(plot.y()), y))
        return false;
    px = QPointF(x, y);
    return true;
}

void plot_surface::set_x_line_y(float y1, float y2)
{
    int p1 = x_line_->end1().y(), p2 = x_line_->end2().y();
    map_y(y1, p1);
    map_y(y2, p2);
    x_line_->set_y(p1, p2);
}

void plot_surface::set_y_line_x(float x1, float x2)
{
    int p1 = y_line_->end1().x(), p2 = y_line_->end2().x();
    map_x(x1, p1);
    map_x(x2, p2);
    y_line_->set_x(p1, p2);
}

void plot_surface::set_cordinate_left(float left)
{
    int px = cordinate_->x();
    if (map_x(left, px))
        cordinate_->move(px, cordinate_->y());
}

void plot_surface::set_cordinate_top(float top)
{
    int py = cordinate_->y();
    if (map_y(top, py))
        cordinate_->move(cordinate_->x(), py);
}

void plot_surface::set_cordinate_pos(float left, float top)
{
    set_cordinate_left(left);
    set_cordinate_top(top);
}

void plot_surface::set_x_line_y_twips(int y1, int y2)
{
    x_line_->set_y(twips_to_px(y1), twips_to_px(y2));
}

void plot_surface::set_y_line_x_twips(int x1, int x2)
{
    y_line_->set_x(twips_to_px(x1), twips_to_px(x2));
}

void plot_surface::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF p = to_plot(e->position());
    emit mouse_moved(mouse_buttons(e->buttons()), shift_keys(e->modifiers()), float(p.x()),
                     float(p.y()));
}

void plot_surface::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF p = to_plot(e->position());
    emit mouse_released(mouse_buttons(e->button()), shift_keys(e->modifiers()), float(p.x()),
                        float(p.y()));
}

} // namespace dso
