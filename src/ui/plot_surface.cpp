// SPDX-License-Identifier: MIT
#include "plot_surface.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>

#include <algorithm>
#include <cmath>

#include "twips.h"

namespace dso {

namespace {

constexpr QRgb cross_hair_rgb = qRgb(192, 192, 0);
constexpr QRgb cordinate_text_rgb = qRgb(255, 255, 0);

// The lines' fixed ends, physical positions in twips from the plot's edges.
constexpr int x_line_x1_twips = -3000;
constexpr int x_line_x2_twips = 8000;
constexpr int y_line_y1_twips = -3000;
constexpr int y_line_y2_twips = 6000;

std::uint32_t rgb_of(const QColor& c)
{
    return c.rgb() & 0xffffffu;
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
// keeps getting the pointer. Level or upright (the cross-hair always is), it covers its whole
// box and says so: the surface's paints then leave it out, and it is painted only when it
// moves.
class overlay_line : public QWidget {
public:
    explicit overlay_line(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void set_ends(QPoint a, QPoint b)
    {
        if (placed_ && a == a_ && b == b_)
            return;
        placed_ = true;
        a_ = a;
        b_ = b;
        setAttribute(Qt::WA_OpaquePaintEvent, a.x() == b.x() || a.y() == b.y());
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
    bool placed_ = false;
};

plot_surface::plot_surface(QWidget* parent) : QWidget(parent)
{
    resize(twips_to_px(8000), twips_to_px(5000));
    setMouseTracking(true);
    // Every pixel is painted from the picture: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    picture_.back_rgb = rgb_of(back_);
    requested_ = picture_;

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
        picture_.back_rgb = rgb_of(c);
        picture_changed();
    }
}

void plot_surface::clear()
{
    picture_clear(picture_, rgb_of(back_));
    pristine_ = false;
    picture_changed();
}

void plot_surface::wave_back(std::int16_t step_x)
{
    ++wave_backs_;
    picture_wave_back(picture_, rgb_of(back_), step_x, window_);
    pristine_ = false;
    picture_changed();
}

void plot_surface::draw_trace(std::int16_t trace_end, std::int16_t zoom, const sample_array& samples)
{
    if (trace_segments(trace_end) == 0)
        return;  // draws nothing
    picture_draw_trace(picture_, trace_end, zoom, samples, window_);
    pristine_ = false;
    picture_changed();
}

void plot_surface::picture_changed()
{
    // What to repaint is known only once the handler is done: a redraw passes through a
    // picture of grid alone (wave_back, then draw_trace), which no paint must see as a change.
    if (request_posted_)
        return;
    request_posted_ = true;
    QMetaObject::invokeMethod(this, &plot_surface::request_paint, Qt::QueuedConnection);
}

void plot_surface::request_paint()
{
    request_posted_ = false;
    if (requested_ == picture_)
        return;
    // A hidden surface is painted whole when it is shown.
    if (isVisible()) {
        const qreal dpr = devicePixelRatioF();
        const QSize device = size() * dpr;
        if (!same_background(requested_, picture_)) {
            update();
        } else {
            QRegion strips;
            for (const column_span& c : changed_columns(requested_, picture_, device.width(), device.height())) {
                const int x0 = int(std::floor(c.first / dpr));
                const int x1 = int(std::ceil((c.last + 1) / dpr));
                strips += QRect(x0, 0, x1 - x0, height());
            }
            if (!strips.isEmpty())
                update(strips);
        }
    }
    requested_ = picture_;
}

quint64 plot_surface::renders() const
{
    return renderer_.full_renders() + renderer_.strip_renders();
}

QImage plot_surface::rendered_image()
{
    QImage img;
    renderer_.render_full(img, picture_, size(), devicePixelRatioF());
    return img;
}

// Where the painter draws into an image of plain 32-bit pixels (the window's backing store, or
// a grab's), the areas wanted (device pixels of the plot) are made in its memory, inside the
// region this paint may touch: the same pixels drawImage() would put there, without the copy out
// of a buffer of our own. Anything else (a transform beyond the widget's place and scale, a
// printer, an image shared with another) is left to the painter.
bool plot_surface::paint_direct(QPainter& p, const QRegion& wanted)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image || p.hasClipping())
        return false;
    const QRegion allowed = engine->systemClip();
    if (allowed.isEmpty())
        return false;
    auto* target = static_cast<QImage*>(engine->paintDevice());
    if (!(target->format() == QImage::Format_RGB32 || target->format() == QImage::Format_ARGB32_Premultiplied)
        || !target->isDetached())
        return false;
    const qreal dpr = devicePixelRatioF();
    const QTransform t = p.deviceTransform();
    const QPointF at = t.map(QPointF(0, 0));
    if (t.type() > QTransform::TxScale || t.m11() != dpr || t.m22() != dpr || at.x() != std::floor(at.x())
        || at.y() != std::floor(at.y()))
        return false;
    const QPoint offset(int(at.x()), int(at.y()));
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(target->constBits()));
    const std::ptrdiff_t stride = target->bytesPerLine() / 4;
    for (const QRect& r : wanted.translated(offset) & allowed & target->rect()) {
        const QRect own = r.translated(-offset);
        renderer_.render_into(bits + std::ptrdiff_t(r.top()) * stride + r.left(), stride, picture_, size(), dpr, own);
    }
    ++direct_paints_;
    return true;
}

void plot_surface::paintEvent(QPaintEvent* e)
{
    const qreal dpr = devicePixelRatioF();
    // Each rectangle asked for in device pixels, with a pixel more around it for a fractional
    // ratio's rounding; those whose columns meet or touch are made as one area.
    struct part {
        QRect logical;
        QRect device;
    };
    std::vector<part> parts;
    for (const QRect& r : e->region()) {
        const QPoint tl(int(std::floor(r.left() * dpr)) - 1, int(std::floor(r.top() * dpr)) - 1);
        const QPoint br(int(std::ceil((r.right() + 1) * dpr)), int(std::ceil((r.bottom() + 1) * dpr)));
        parts.push_back({r, QRect(tl, br)});
    }
    std::sort(parts.begin(), parts.end(),
              [](const part& a, const part& b) { return a.device.left() < b.device.left(); });
    const QRect device(QPoint(0, 0), size() * dpr);
    QPainter p(this);
    QRegion wanted;
    for (const part& k : parts)
        wanted += k.device & device;
    if (paint_direct(p, wanted))
        return;
    for (std::size_t i = 0; i < parts.size();) {
        QRect area = parts[i].device;
        std::size_t j = i + 1;
        while (j < parts.size() && parts[j].device.left() <= area.right() + 1)
            area |= parts[j++].device;
        area &= device;
        const QImage& img = renderer_.render_area(picture_, size(), dpr, area);
        const QPointF origin = area.topLeft();
        for (; i < j; ++i) {
            const QRect& r = parts[i].logical;
            p.drawImage(r, img, QRectF(QPointF(r.topLeft()) * dpr - origin, QSizeF(r.size()) * dpr));
        }
    }
}

QPointF plot_surface::to_plot(QPointF px) const
{
    const plot_mapping m = object_mapping();
    return {m.x.to_plot(px.x()), m.y.to_plot(px.y())};
}

plot_mapping plot_surface::object_mapping() const
{
    return map_window(window_, width(), height());
}

void plot_surface::set_x_line_y(float y1, float y2)
{
    const axis_map m = object_mapping().y;
    int p1 = x_line_->end1().y(), p2 = x_line_->end2().y();
    object_px(m, y1, p1);
    object_px(m, y2, p2);
    x_line_->set_y(p1, p2);
}

void plot_surface::set_y_line_x(float x1, float x2)
{
    const axis_map m = object_mapping().x;
    int p1 = y_line_->end1().x(), p2 = y_line_->end2().x();
    object_px(m, x1, p1);
    object_px(m, x2, p2);
    y_line_->set_x(p1, p2);
}

void plot_surface::set_cordinate_left(float left)
{
    int px = cordinate_->x();
    if (object_px(object_mapping().x, left, px))
        cordinate_->move(px, cordinate_->y());
}

void plot_surface::set_cordinate_top(float top)
{
    int py = cordinate_->y();
    if (object_px(object_mapping().y, top, py))
        cordinate_->move(cordinate_->x(), py);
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
