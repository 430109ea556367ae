// SPDX-License-Identifier: MIT
// What the plot shows on the screen: read back from the window after every step of random runs
// of samples, view commands, clears, loads and pointer moves, it is exactly a whole picture made
// afresh with the cross-hair and the readout over it; and a paint redraws only the strip where
// the trace moved, without repainting the objects over the plot.
#include <QtTest>

#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <utility>
#include <vector>

#include "cursor_readout.h"
#include "display_fixture.h"
#include "frame_gate.h"
#include "plot_frame.h"
#include "plot_surface.h"
#include "twips.h"

using namespace dso;
using namespace dso::test;

namespace {

// Paint events a widget received, and the regions they asked for.
class paint_counter : public QObject {
public:
    explicit paint_counter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};

} // namespace

class tst_plot_screen : public QObject {
    Q_OBJECT

    scope_state s_;
    std::unique_ptr<QWidget> top_;
    plot_frame* frame_ = nullptr;
    plot_surface* surface_ = nullptr;
    frame_gate* gate_ = nullptr;

    // Until every paint the last step asked for has reached the screen: the surface's request
    // (queued until the handler is done), the window's update request, and the gate's frame.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            while (gate_->holding())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // The plot's pixels as the window system has them.
    QImage on_screen() const
    {
        const QPoint at = surface_->mapTo(top_.get(), QPoint(0, 0));
        const QPixmap px = top_->screen()->grabWindow(top_->winId(), at.x(), at.y(), surface_->width(),
                                                      surface_->height());
        return px.toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The same state drawn whole, from nothing: a new renderer's picture, then every object
    // over the plot painted on it in its stacking order.
    QImage drawn_whole() const
    {
        QImage img;
        plot_renderer().render_full(img, surface_->picture(), surface_->size(), surface_->devicePixelRatioF());
        QPainter p(&img);
        for (QObject* o : surface_->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->isVisibleTo(surface_))
                w->render(&p, w->pos(), QRegion(), QWidget::DrawChildren);
        }
        p.end();
        return img.convertToFormat(QImage::Format_RGB32);
    }

    // A real pointer move: in an X server the pointer is warped there and the motion comes
    // back as an event of its own, so wait for it to reach the plot or the frame.
    void pointer_to(QWidget* over, QPoint at)
    {
        if (QCursor::pos() == over->mapToGlobal(at))
            at.rx() += at.x() > 1 ? -1 : 1;
        QSignalSpy plot_moves(surface_, &plot_surface::mouse_moved);
        QSignalSpy margin_moves(frame_, &plot_frame::margin_moved);
        QTest::mouseMove(over, at);
        QTRY_VERIFY(!plot_moves.isEmpty() || !margin_moves.isEmpty());
    }

    static QString first_difference(const QImage& shown, const QImage& whole)
    {
        if (shown.size() != whole.size())
            return QStringLiteral("sizes %1x%2 and %3x%4")
                .arg(shown.width()).arg(shown.height()).arg(whole.width()).arg(whole.height());
        int n = 0;
        QPoint first;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != whole.pixel(x, y) && n++ == 0)
                    first = {x, y};
        if (n == 0)
            return {};
        return QStringLiteral("%1 pixels differ, the first at %2,%3: %4 on screen, %5 drawn whole")
            .arg(n).arg(first.x()).arg(first.y())
            .arg(rgb_text(rgb_at(shown, first.x(), first.y())), rgb_text(rgb_at(whole, first.x(), first.y())));
    }

private slots:
    void init()
    {
        s_ = scope_state{};
        top_ = std::make_unique<QWidget>();
        top_->resize(twips_to_px(8500), twips_to_px(5400));
        frame_ = new plot_frame(top_.get());
        frame_->setGeometry(twips_to_px(120), 0, twips_to_px(8240), twips_to_px(5290));
        surface_ = new plot_surface(frame_);
        surface_->setGeometry(twips_to_px(120), twips_to_px(200), twips_to_px(8000), twips_to_px(5000));
        gate_ = new frame_gate(top_.get());
        start_up(s_, *surface_);
        surface_->cordinate()->setText(QString());
        QObject::connect(surface_, &plot_surface::mouse_moved, surface_,
                         [this](int, int, float x, float y) { readout_update(*surface_, s_, x, y); });
        QObject::connect(frame_, &plot_frame::margin_moved, surface_, [this] { readout_hide(*surface_); });
        top_->show();
        QVERIFY(QTest::qWaitForWindowExposed(top_.get()));
        redraw(*surface_, s_);
        settle();
    }
    void cleanup() { top_.reset(); }

    void screen_equals_whole_picture_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("run 1") << 11u;
        QTest::newRow("run 2") << 12u;
    }
    void screen_equals_whole_picture()
    {
        QFETCH(unsigned, seed);
        s_.sample_freq = 5.0f;
        s_.sample_unit = "KHz";
        plot_run run(s_, *surface_, seed);
        run.add_step(2.0, [this](std::mt19937& rng) {
            const QPoint at(int(rng() % unsigned(surface_->width())), int(rng() % unsigned(surface_->height())));
            pointer_to(surface_, at);
            return QStringLiteral("pointer to %1,%2").arg(at.x()).arg(at.y());
        });
        run.add_step(0.3, [this](std::mt19937& rng) {
            // The frame's margin above the plot.
            pointer_to(frame_, QPoint(2 + int(rng() % 500u), 2 + int(rng() % 8u)));
            return QStringLiteral("pointer over the frame");
        });
        const quint64 renders_before = surface_->renders();
        const quint64 strips_before = surface_->renderer().strip_renders();
        const quint64 direct_before = surface_->direct_paints();
        QString last;
        for (int i = 0; i < 200; ++i) {
            const QString what = run.step();
            settle();
            const QString diff = first_difference(on_screen(), drawn_whole());
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("step %1 (%2, after %3): %4").arg(i).arg(what, last, diff)));
            last = what;
        }
        // The run went through partial pictures, not only whole ones.
        QVERIFY(surface_->renders() > renders_before + 50);
        QVERIFY(surface_->renderer().strip_renders() > strips_before + 30);
        // And those were made in the window's own memory, not copied there.
        QVERIFY(surface_->direct_paints() > direct_before + 50);
    }

    // Spikes of 1E+20 and -1E+20 at zoom 10 come in sample by sample, as a line would bring
    // them: after each the screen is the whole picture, and at the end it shows the four lines.
    void spikes_on_screen()
    {
        scope_state target;
        spikes(target);
        s_.zoom = target.zoom;
        s_.trace_end = target.trace_end;
        s_.sample_buf.fill(5.0f);
        redraw(*surface_, s_);
        settle();
        for (std::size_t i : {std::size_t(20), std::size_t(41)}) {
            s_.sample_buf[i] = target.sample_buf[i];
            redraw(*surface_, s_);
            settle();
            const QString diff = first_difference(on_screen(), drawn_whole());
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("after sample %1: %2").arg(i).arg(diff)));
        }
        const QString gaps = spike_gaps(on_screen());
        QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
    }

    // After a quiet spell the first change reaches the screen at once, within the same pass of
    // the event loop; a second one within the same display frame waits for the next frame.
    void the_first_change_after_a_quiet_spell_shows_at_once()
    {
        noisy(s_);
        s_.trace_end = 799;
        redraw(*surface_, s_);
        settle();
        QTest::qWait(50);  // the quiet line: three display frames and more without a change
        const quint64 passes = gate_->passes();
        // Each pass tells when the next frame is due, for the reader to hand its bytes over by.
        using steady = std::chrono::steady_clock;
        std::vector<std::pair<steady::time_point, std::chrono::nanoseconds>> beats;
        gate_->set_beat_watcher([&](steady::time_point next, std::chrono::nanoseconds frame) {
            beats.emplace_back(next, frame);
        });
        const steady::time_point before = steady::now();
        s_.sample_buf[100] = 255.0f;
        redraw(*surface_, s_);
        QElapsedTimer since;
        since.start();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!gate_->holding());
        QCOMPARE(gate_->passes(), passes + 1);
        QCOMPARE(first_difference(on_screen(), drawn_whole()), QString());
        QCOMPARE(beats.size(), std::size_t(1));
        QVERIFY(beats[0].second > std::chrono::milliseconds(1) && beats[0].second < std::chrono::milliseconds(100));
        QVERIFY(beats[0].first > before && beats[0].first <= steady::now() + beats[0].second);

        s_.sample_buf[200] = 0.0f;
        redraw(*surface_, s_);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (since.elapsed() < 10)  // still within the frame (a loaded machine may be slower)
            QVERIFY(gate_->holding());
        settle();
        QCOMPARE(gate_->passes(), passes + 2);
        QCOMPARE(first_difference(on_screen(), drawn_whole()), QString());
        QCOMPARE(beats.size(), std::size_t(2));
        QVERIFY(beats[1].first > beats[0].first);
        gate_->set_beat_watcher({});
    }

    // When the work timed for the next frame is done shortly before the frame is due, the frame
    // is painted then, a change held for it or one that comes after, and the frame after it
    // keeps its place on the beat.
    void a_frame_whose_work_is_done_is_painted_at_once()
    {
        using steady = std::chrono::steady_clock;
        std::vector<std::pair<steady::time_point, std::chrono::nanoseconds>> beats;
        noisy(s_);
        s_.trace_end = 799;
        redraw(*surface_, s_);
        settle();
        QTest::qWait(50);  // a quiet spell: the next change goes at once
        gate_->set_beat_watcher([&](steady::time_point next, std::chrono::nanoseconds frame) {
            beats.emplace_back(next, frame);
        });
        const quint64 passes = gate_->passes();
        auto change = [&](int at, float v) {
            s_.sample_buf[std::size_t(at)] = v;
            redraw(*surface_, s_);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        auto kept_its_place = [&](std::size_t i) {
            const auto d = beats[i].first - beats[i - 1].first - beats[i - 1].second;
            return d > -std::chrono::milliseconds(1) && d < std::chrono::milliseconds(1);
        };
        // A long `within` stands for "shortly before": the frame is due within it.
        constexpr std::chrono::nanoseconds shortly = std::chrono::seconds(1);

        change(100, 255.0f);
        QCOMPARE(gate_->passes(), passes + 1);
        QElapsedTimer since;
        since.start();
        change(200, 0.0f);  // within the frame: held
        const bool held = gate_->holding();
        gate_->frame_ready(std::chrono::nanoseconds::zero());  // not due yet: still held
        if (held && since.elapsed() < 10)  // still well within the frame (a loaded machine may be slower)
            QVERIFY(gate_->holding());
        gate_->frame_ready(shortly);
        QVERIFY(!gate_->holding());
        QCOMPARE(gate_->passes(), passes + 2);
        QCOMPARE(first_difference(on_screen(), drawn_whole()), QString());
        if (held)
            QVERIFY(kept_its_place(1));

        gate_->frame_ready(shortly);  // nothing held: the next change goes at once
        const steady::time_point asked = steady::now();
        change(300, 128.0f);
        QVERIFY(!gate_->holding());
        QCOMPARE(gate_->passes(), passes + 3);
        QCOMPARE(first_difference(on_screen(), drawn_whole()), QString());
        if (asked < beats[1].first)  // before the frame was due
            QVERIFY(kept_its_place(2));
        gate_->set_beat_watcher({});
    }

    // New samples in the middle of the plot while the readout stands at the right: the paints
    // ask only for the strip of the new samples, and neither cross-hair line nor the label is
    // painted again.
    void a_paint_is_the_strip_alone()
    {
        noisy(s_);
        s_.write_pos = 300;
        s_.trace_end = 300;
        redraw(*surface_, s_);
        pointer_to(surface_, QPoint(480, 60));
        settle();
        QVERIFY(surface_->cordinate()->isVisible());
        QVERIFY(surface_->cordinate()->x() > 300);

        paint_counter plot(surface_), x_line(surface_->x_line()), y_line(surface_->y_line()),
            label(surface_->cordinate());
        plot_run run(s_, *surface_, 5);
        for (int batch = 0; batch < 5; ++batch) {
            run.samples(40);  // samples 300 + 40 batch .. 339 + 40 batch
            settle();
        }
        QCOMPARE(s_.write_pos, 500);
        QCOMPARE(plot.paints, 5);
        // Segments 300..500 lie in columns 199.9 .. 334.2; one more each side for rounding.
        const QRect painted = plot.painted.boundingRect();
        QVERIFY2(painted.left() >= 198 && painted.right() <= 335,
                 qPrintable(QStringLiteral("painted columns %1 to %2").arg(painted.left()).arg(painted.right())));
        QCOMPARE(x_line.paints, 0);
        QCOMPARE(y_line.paints, 0);
        QCOMPARE(label.paints, 0);
        QCOMPARE(first_difference(on_screen(), drawn_whole()), QString());

        // A view command changes everything: the whole plot is painted.
        zoom_out(s_, *surface_);
        settle();
        QCOMPARE(plot.paints, 6);
        QVERIFY(plot.painted.boundingRect().width() == surface_->width());
    }
};

QTEST_MAIN(tst_plot_screen)
#include "tst_plot_screen.moc"
