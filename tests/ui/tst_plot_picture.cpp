// SPDX-License-Identifier: MIT
// The plot's picture: grid, zero line and trace as rendered, the fast drawing against the
// independent plain one, the picture as a snapshot, partial pictures against whole ones, and
// the coalescing of redraw requests.
#include <QtTest>

#include "display_fixture.h"
#include "plot_surface.h"
#include "wave_drawing.h"

#include <random>

using namespace dso;
using namespace dso::test;

class tst_plot_picture : public QObject {
    Q_OBJECT

    scope_state s_;
    std::unique_ptr<plot_surface> surface_;

    // Noisy samples over the whole sweep, and nothing over the plot.
    void bare_noisy_plot()
    {
        noisy(s_);
        s_.trace_end = 799;
        redraw(*surface_, s_);
        surface_->x_line()->hide();
        surface_->y_line()->hide();
        surface_->cordinate()->hide();
    }

private slots:
    void init()
    {
        s_ = scope_state{};
        surface_ = std::make_unique<plot_surface>();
        start_up(s_, *surface_);
    }
    void cleanup() { surface_.reset(); }

    // Pixels of the redrawn plot in the start-up window (533 x 333 pixels for 800 x 600 units).
    void pixels_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QRgb>("expected");

        // zoom 1: lines every 20 units, through the origin; x 20 falls on column 13, y 20 on row 155.
        QTest::newRow("z1 line x=0") << 1 << 0 << 50 << grid;
        QTest::newRow("z1 line x=20") << 1 << 13 << 50 << grid;
        QTest::newRow("z1 line x=40") << 1 << 26 << 50 << grid;
        QTest::newRow("z1 line x=780") << 1 << 519 << 50 << grid;
        QTest::newRow("z1 between x=20,40") << 1 << 20 << 50 << black;
        QTest::newRow("z1 line y=20") << 1 << 5 << 155 << grid;
        QTest::newRow("z1 line y=-20") << 1 << 5 << 177 << grid;
        QTest::newRow("z1 line y=280") << 1 << 5 << 11 << grid;
        QTest::newRow("z1 between y=0,20") << 1 << 5 << 160 << black;
        QTest::newRow("z1 zero line") << 1 << 5 << 166 << zero;
        QTest::newRow("z1 zero line on x=20") << 1 << 13 << 166 << zero;
        QTest::newRow("z1 zero line at right edge") << 1 << 532 << 166 << zero;
        QTest::newRow("z1 trace (0,0)-(1,0)") << 1 << 0 << 166 << white;
        QTest::newRow("z1 trace ends at x=1") << 1 << 1 << 166 << zero;

        // zoom 3: step 60 anchored at -4000: verticals at 20, 80, ... none at 0; horizontals
        // at multiples of 60, the one at 0 under the zero line.
        QTest::newRow("z3 no line x=0") << 3 << 0 << 50 << black;
        QTest::newRow("z3 line x=20") << 3 << 13 << 50 << grid;
        QTest::newRow("z3 no line x=40") << 3 << 26 << 50 << black;
        QTest::newRow("z3 line x=80") << 3 << 53 << 50 << grid;
        QTest::newRow("z3 line y=60") << 3 << 5 << 133 << grid;
        QTest::newRow("z3 no line y=20") << 3 << 5 << 155 << black;
        QTest::newRow("z3 zero line over y=0") << 3 << 5 << 166 << zero;
        QTest::newRow("z3 line y=-60") << 3 << 5 << 199 << grid;
        QTest::newRow("z3 trace (0,0)-(3,0)") << 3 << 1 << 166 << white;
        QTest::newRow("z3 trace ends at x=3") << 3 << 2 << 166 << zero;
    }
    void pixels()
    {
        QFETCH(int, zoom);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QRgb, expected);
        s_.zoom = std::int16_t(zoom);
        redraw(*surface_, s_);
        const QImage img = surface_->rendered_image();
        QCOMPARE(img.size(), QSize(533, 333));
        QCOMPARE(rgb_text(rgb_at(img, x, y)), rgb_text(expected));
    }

    // zoom 61 in a window of 20 units a pixel that shows the whole grid: 7 verticals and 5
    // horizontals at the listed places, none through the origin; the zero line across all.
    void zoom_61_grid()
    {
        s_.zoom = 61;
        s_.trace_end = -1;
        surface_->set_scale_left(-4660.0f);
        surface_->set_scale_width(10660.0f);
        surface_->set_scale_top(3340.0f);
        surface_->set_scale_height(-6660.0f);
        redraw(*surface_, s_);
        const QImage img = surface_->rendered_image();

        QList<int> columns, rows;
        for (int x = 0; x < img.width(); ++x)
            if (rgb_at(img, x, 5) == grid)
                columns << x;
        for (int y = 0; y < img.height(); ++y)
            if (rgb_at(img, 5, y) == grid)
                rows << y;
        // x = -4000, -2780, -1560, -340, 880, 2100, 3320; y = 1880, 660, -560, -1780, -3000.
        QCOMPARE(columns, (QList<int>{33, 94, 155, 216, 277, 338, 399}));
        QCOMPARE(rows, (QList<int>{73, 134, 195, 256, 317}));
        // The origin (column 233, row 167) has no grid line; the zero line runs edge to edge.
        QCOMPARE(rgb_at(img, 233, 100), black);
        for (int x : {0, 233, 532})
            QCOMPARE(rgb_at(img, x, 167), zero);
        QCOMPARE(count_rgb(img, white), 0);
    }

    void no_trace_at_minus_one()
    {
        s_.trace_end = -1;
        noisy(s_);
        redraw(*surface_, s_);
        const QImage img = surface_->rendered_image();
        QCOMPARE(count_rgb(img, white), 0);
        QVERIFY(count_rgb(img, grid) > 0);
        QCOMPARE(rgb_at(img, 0, 166), zero);
    }

    // The last of 800 segments at zoom 61 ends at x = 48800 with sample 800.
    void full_sweep_at_zoom_61()
    {
        s_.zoom = 61;
        s_.trace_end = 799;
        s_.sample_buf[799] = 1.0f;
        s_.sample_buf[800] = 1.0f;
        surface_->set_scale_left(48000.0f);
        redraw(*surface_, s_);
        const QImage img = surface_->rendered_image();
        // (48739, 61) to (48800, 61): row 132, from column 492 to the right edge.
        for (int x : {495, 510, 532})
            QCOMPARE(rgb_text(rgb_at(img, x, 132)), rgb_text(white));

        // The start-up window shows its first 13 segments.
        surface_->set_scale_left(0.0f);
        redraw(*surface_, s_);
        QVERIFY(count_rgb(surface_->rendered_image(), white) > 0);
    }

    // 255 at zoom 2 is y 510, above the window's top of 300: the trace is cut at the top edge.
    void clipped_sample()
    {
        s_.zoom = 2;
        s_.trace_end = 10;
        s_.sample_buf[5] = 255.0f;
        redraw(*surface_, s_);
        const QImage img = surface_->rendered_image();
        // Segments (8,0)-(10,510) and (10,510)-(12,0) leave the top near column 6.
        int top_white = 0;
        for (int x = 0; x < img.width(); ++x)
            top_white += rgb_at(img, x, 0) == white ? 1 : 0;
        QVERIFY(top_white >= 1 && top_white <= 2);
        QCOMPARE(rgb_at(img, 6, 0), white);
        QCOMPARE(rgb_at(img, 5, 100), white);  // rising, x 8.5 at y 110
        QCOMPARE(rgb_at(img, 7, 100), white);  // falling, x 11.5 at y 110
        QCOMPARE(rgb_at(img, 40, 0), black);  // no grid line at y 300 with step 40
    }

    // Samples of 1E+20 and -1E+20 at zoom 10: each spike's line up to it and back down from it
    // cross the whole plot, as the plain drawing shows them too.
    void spikes_cross_the_plot()
    {
        spikes(s_);
        redraw(*surface_, s_);
        const QImage img = surface_->rendered_image();
        QCOMPARE(img.size(), QSize(533, 333));
        const QString gaps = spike_gaps(img);
        QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
        QCOMPARE(rgb_at(img, 130, 60), black);  // nothing between the two lines of a spike
        const picture_difference d = compare_pictures(img, plain_plot(surface_->picture(), QSize(533, 333), 1.0));
        QVERIFY2(d.max_distance <= 1, qPrintable(difference_text(d)));
        QVERIFY2(spike_gaps(plain_plot(surface_->picture(), QSize(533, 333), 1.0)).isEmpty(), "the plain drawing");
    }

    // The fast picture against the plain QPainter drawing of every line.
    void fast_equals_plain_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("width");
        QTest::addColumn<int>("trace_end");
        QTest::addColumn<bool>("noise");
        QTest::addColumn<qreal>("dpr");

        QTest::newRow("start-up") << 1 << 0.0f << 300.0f << 800.0f << 0 << false << 1.0;
        QTest::newRow("zoom 1 noisy") << 1 << 0.0f << 300.0f << 800.0f << 799 << true << 1.0;
        QTest::newRow("zoom 1 noisy dpr 2") << 1 << 0.0f << 300.0f << 800.0f << 799 << true << 2.0;
        QTest::newRow("zoom 3 noisy") << 3 << 0.0f << 300.0f << 800.0f << 799 << true << 1.0;
        QTest::newRow("zoom 61 noisy") << 61 << 0.0f << 300.0f << 800.0f << 799 << true << 1.0;
        QTest::newRow("zoom 61 dpr 2") << 61 << 0.0f << 300.0f << 800.0f << 799 << true << 2.0;
        QTest::newRow("panned") << 2 << -200.0f << 400.0f << 820.0f << 500 << true << 1.0;
        QTest::newRow("panned far") << 1 << 7000.0f << -2000.0f << 800.0f << 799 << true << 1.0;
        QTest::newRow("width 20") << 1 << 0.0f << 300.0f << 20.0f << 799 << true << 1.0;
        QTest::newRow("width 20 zoom 61") << 61 << 100.0f << 340.0f << 20.0f << 799 << true << 1.0;
        QTest::newRow("wide") << 5 << -9000.0f << 300.0f << 60000.0f << 799 << true << 1.0;
    }
    void fast_equals_plain()
    {
        QFETCH(int, zoom);
        QFETCH(float, left);
        QFETCH(float, top);
        QFETCH(float, width);
        QFETCH(int, trace_end);
        QFETCH(bool, noise);
        QFETCH(qreal, dpr);
        s_.zoom = std::int16_t(zoom);
        s_.trace_end = std::int16_t(trace_end);
        if (noise)
            noisy(s_);
        surface_->set_scale_left(left);
        surface_->set_scale_top(top);
        surface_->set_scale_width(width);
        redraw(*surface_, s_);

        plot_renderer fast_renderer;
        QImage fast;
        fast_renderer.render_full(fast, surface_->picture(), QSize(533, 333), dpr);
        const QImage plain = plain_plot(surface_->picture(), QSize(533, 333), dpr);
        QCOMPARE(fast.size(), QSize(533, 333) * dpr);
        QCOMPARE(fast.devicePixelRatio(), dpr);
        QCOMPARE(plain.size(), fast.size());
        // Where a line passes within rounding of a pixel edge, the rasteriser may light the
        // neighbour of QPainter's pixel: never farther than one pixel. That happens at about 1 %
        // of the trace's pixels in the start-up window, and at up to 15 % where the segments are
        // steep (a window 20 units wide), at each step to the next column.
        const picture_difference d = compare_pictures(fast, plain);
        QVERIFY2(d.max_distance <= 1, qPrintable(difference_text(d)));
        QVERIFY2(d.pixels <= std::max(8, count_rgb(plain, white) / 5), qPrintable(difference_text(d)));
        // The comparison is not vacuous: both show grid, and the trace when there is one.
        QVERIFY(count_rgb(plain, grid) > 0 || count_rgb(plain, zero) > 0);
        QCOMPARE(count_rgb(fast, white) > 0, count_rgb(plain, white) > 0);

        // The surface's own picture is the same one.
        if (dpr == 1.0)
            QCOMPARE(surface_->rendered_image(), fast);
    }

    // One renderer through a run of views: the kept grid follows every change of the view and
    // is reused while the view stays.
    void grid_cache_follows_view()
    {
        noisy(s_);
        s_.trace_end = 799;
        plot_renderer renderer;
        auto check = [&](const char* what) {
            redraw(*surface_, s_);
            QImage fast;
            renderer.render_full(fast, surface_->picture(), QSize(533, 333), 1.0);
            const QImage plain = plain_plot(surface_->picture(), QSize(533, 333), 1.0);
            const picture_difference d = compare_pictures(fast, plain);
            QVERIFY2(d.max_distance <= 1, qPrintable(QString::fromLatin1(what) + ": " + difference_text(d)));
        };
        check("start-up");
        check("same view");
        s_.sample_buf[3] = 200.0f;
        check("new sample");
        QCOMPARE(renderer.grid_renders(), 1u);
        surface_->set_scale_left(20.0f);
        check("panned");
        s_.zoom = 2;
        check("zoomed");
        surface_->set_scale_width(780.0f);
        check("stretched");
        QCOMPARE(renderer.grid_renders(), 4u);
    }

    // A step of 0 or less and a trace_end beyond the buffer never come from the program; they
    // must end and stay inside the buffer.
    void harmless_arguments()
    {
        noisy(s_);
        surface_->wave_back(0);
        surface_->draw_trace(5000, s_.zoom, s_.sample_buf);
        QImage img = surface_->rendered_image();
        QCOMPARE(surface_->picture().trace_end, std::int16_t(799));
        QCOMPARE(rgb_at(img, 100, 166), zero);
        surface_->wave_back(-20);
        img = surface_->rendered_image();
        QCOMPARE(count_rgb(img, grid), 0);  // x -4000 and y -3000 lie outside the window
        QCOMPARE(rgb_at(img, 100, 166), zero);

        // A width of 0 maps nothing: the background alone, and no division by it.
        surface_->set_scale_width(0.0f);
        redraw(*surface_, s_);
        img = surface_->rendered_image();
        QCOMPARE(count_rgb(img, black), 533 * 333);
    }

    // Clear shows the background colour only, whatever was drawn.
    void clear_shows_background()
    {
        noisy(s_);
        redraw(*surface_, s_);
        surface_->set_back_color(QColor(10, 20, 30));
        surface_->clear();
        QCOMPARE(count_rgb(surface_->rendered_image(), 0x0a141e), 533 * 333);
    }

    // Changing the window alone leaves the picture as it was drawn.
    void window_change_keeps_picture()
    {
        noisy(s_);
        s_.trace_end = 799;
        redraw(*surface_, s_);
        const QImage before = surface_->rendered_image();
        surface_->set_scale_left(300.0f);
        surface_->set_scale_width(20.0f);
        QCOMPARE(surface_->rendered_image(), before);
    }

    // The picture is what draw_trace drew with: the record changing afterwards, as the receiver
    // and the commands change it, never reaches it until the next redraw.
    void picture_is_a_snapshot()
    {
        noisy(s_);
        s_.trace_end = 799;
        redraw(*surface_, s_);
        const QImage drawn = surface_->rendered_image();
        const plot_picture pic = surface_->picture();

        s_.zoom = 5;
        s_.trace_end = 10;
        noisy(s_, 7);
        surface_->set_scale_left(100.0f);
        QCOMPARE(surface_->rendered_image(), drawn);
        QVERIFY(surface_->picture() == pic);
        QCOMPARE(int(pic.zoom), 1);
        QCOMPARE(int(pic.trace_end), 799);

        redraw(*surface_, s_);
        QCOMPARE(int(surface_->picture().zoom), 5);
        QVERIFY(surface_->picture().samples == s_.sample_buf);
        QVERIFY(surface_->rendered_image() != drawn);
    }

    // A part of the picture made on its own, from the background and the segments that meet
    // it, is exactly that part of the picture made whole: the strips a paint asks for (the
    // columns changed since the step before) and a random rectangle, through random runs of
    // samples, view commands, clears and loads, at device pixel ratio 1, 2 and 1.5.
    void partial_equals_whole_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("dpr 1, run 1") << 1.0 << 1u;
        QTest::newRow("dpr 1, run 2") << 1.0 << 2u;
        QTest::newRow("dpr 2, run 3") << 2.0 << 3u;
        QTest::newRow("dpr 1.5, run 4") << 1.5 << 4u;
    }
    void partial_equals_whole()
    {
        QFETCH(qreal, dpr);
        QFETCH(unsigned, seed);
        const QSize size(533, 333);
        const QSize device = size * dpr;
        plot_run run(s_, *surface_, seed);
        std::mt19937 rng(seed);
        plot_renderer kept;
        redraw(*surface_, s_);
        plot_picture before = surface_->picture();
        int strips = 0;
        for (int i = 0; i < 400; ++i) {
            const QString what = run.step();
            const plot_picture& pic = surface_->picture();
            QImage whole;
            plot_renderer().render_full(whole, pic, size, dpr);
            std::vector<QRect> areas;
            if (same_background(before, pic)) {
                for (const column_span& c : changed_columns(before, pic, device.width(), device.height()))
                    areas.emplace_back(c.first, 0, c.last - c.first + 1, device.height());
            }
            const int x = int(rng() % unsigned(device.width())), y = int(rng() % unsigned(device.height()));
            areas.emplace_back(x, y, 1 + int(rng() % 120u), 1 + int(rng() % 120u));
            for (const QRect& area : areas) {
                const QImage part = kept.render_area(pic, size, dpr, area);
                const QRect inside = area & whole.rect();
                QCOMPARE(part.devicePixelRatio(), dpr);
                QVERIFY2(part == whole.copy(inside),
                         qPrintable(QStringLiteral("step %1 (%2): columns %3 to %4, rows %5 to %6")
                                        .arg(i).arg(what).arg(inside.left()).arg(inside.right())
                                        .arg(inside.top()).arg(inside.bottom())));
            }
            strips += int(areas.size()) - 1;
            before = pic;
        }
        // The run went through many strips, not only whole pictures.
        QVERIFY2(strips > 100, qPrintable(QStringLiteral("%1 strips").arg(strips)));
    }

    // Sixty new samples, what 115200 baud brings in a display frame: the columns that change are
    // the forty-odd they lie in, and every other pixel stays as it was.
    void partial_picture_is_the_strip()
    {
        noisy(s_);
        s_.trace_end = 799;
        redraw(*surface_, s_);
        const plot_picture before_pic = surface_->picture();
        const QImage before = surface_->rendered_image();
        for (int i = 300; i < 360; ++i)
            s_.sample_buf[std::size_t(i)] = float((i * 37) % 256);
        redraw(*surface_, s_);
        const QImage after = surface_->rendered_image();

        // Segments 299..359 change, x 299 to 360: columns 199.2 to 239.8, one more each side.
        const std::vector<column_span> columns = changed_columns(before_pic, surface_->picture(), 533, 333);
        QCOMPARE(columns.size(), std::size_t(1));
        QCOMPARE(columns[0], (column_span{198, 240}));
        int changed_outside = 0, changed_inside = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                const bool differs = before.pixel(x, y) != after.pixel(x, y);
                (x >= 198 && x <= 240 ? changed_inside : changed_outside) += differs ? 1 : 0;
            }
        QCOMPARE(changed_outside, 0);
        QVERIFY(changed_inside > 100);

        // Nothing new: nothing to redraw.
        const plot_picture same = surface_->picture();
        redraw(*surface_, s_);
        QVERIFY(changed_columns(same, surface_->picture(), 533, 333).empty());
    }

    // However the plot is painted, its pixels are the whole picture: in place where the target is
    // plain 32-bit pixels (at an offset, nothing written outside its own rectangle), through the
    // painter where it is not (another pixel format, a clip, a scale).
    void painted_into_any_target()
    {
        bare_noisy_plot();
        QImage whole;
        plot_renderer().render_full(whole, surface_->picture(), surface_->size(), 1.0);
        const QSize size = surface_->size();

        const QPoint at(10, 6);
        QImage framed(size + QSize(20, 12), QImage::Format_RGB32);
        framed.fill(Qt::red);
        const quint64 direct = surface_->direct_paints();
        surface_->render(&framed, at);
        QCOMPARE(surface_->direct_paints(), direct + 1);
        QCOMPARE(framed.copy(QRect(at, size)), whole);
        QImage outside = framed;
        QPainter(&outside).fillRect(QRect(at, size), Qt::red);
        QImage red(framed.size(), QImage::Format_RGB32);
        red.fill(Qt::red);
        QCOMPARE(outside, red);

        QImage rgb16(size, QImage::Format_RGB16);
        surface_->render(&rgb16);
        QCOMPARE(rgb16, whole.convertToFormat(QImage::Format_RGB16));

        // A part of the plot, which render() places at the target's top-left corner.
        QImage clipped(size, QImage::Format_RGB32);
        clipped.fill(Qt::red);
        const QRect part(100, 50, 120, 90);
        surface_->render(&clipped, QPoint(), QRegion(part));
        QCOMPARE(clipped.copy(QRect(QPoint(), part.size())), whole.copy(part));
        QCOMPARE(clipped.pixel(part.width(), 0), QColor(Qt::red).rgb());
        QCOMPARE(clipped.pixel(0, part.height()), QColor(Qt::red).rgb());

        QImage doubled(size * 2, QImage::Format_RGB32);
        {
            QPainter p(&doubled);
            p.scale(2, 2);
            surface_->render(&p);
        }
        QCOMPARE(doubled, whole.scaled(size * 2));
    }

    // Shown in a window at the screen's scale, which may be fractional (this program runs again
    // at 1.5), the plot paints in place and its pixels are the whole picture at that scale.
    void painted_at_the_screen_scale()
    {
        bare_noisy_plot();
        QWidget top;
        top.resize(600, 400);
        surface_->setParent(&top);
        surface_->move(7, 5);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        const qreal dpr = surface_->devicePixelRatioF();
        QImage whole;
        plot_renderer().render_full(whole, surface_->picture(), surface_->size(), dpr);
        const quint64 direct = surface_->direct_paints();
        const QImage shown = surface_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(surface_->direct_paints(), direct + 1);
        QCOMPARE(shown.devicePixelRatio(), dpr);
        QCOMPARE(shown, whole);
        surface_->setParent(nullptr);
    }

    // Many redraws before the event loop runs make one picture, painted once, equal to the last.
    void redraws_coalesce()
    {
        QWidget top;
        top.resize(600, 400);
        surface_->setParent(&top);
        // Given back before the window goes, even when a check fails: the fixture owns it.
        const auto give_back = qScopeGuard([this] { surface_->setParent(nullptr); });
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QTRY_VERIFY(surface_->renders() > 0);
        QCoreApplication::processEvents();
        const quint64 renders = surface_->renders();
        const quint64 requests = surface_->redraw_requests();

        s_.trace_end = 799;
        for (int i = 0; i < 1000; ++i) {
            s_.sample_buf[std::size_t(i % 800)] = float(i % 256);
            redraw(*surface_, s_);
        }
        QCOMPARE(surface_->redraw_requests(), requests + 1000);
        QCOMPARE(surface_->renders(), renders);  // nothing drawn yet
        QTRY_COMPARE(surface_->renders(), renders + 1);
        QCoreApplication::processEvents();
        QCOMPARE(surface_->renders(), renders + 1);

        QImage whole;
        plot_renderer().render_full(whole, surface_->picture(), surface_->size(), 1.0);
        QCOMPARE(surface_->rendered_image(), whole);
        QCOMPARE(surface_->renders(), renders + 1);

        // Painting it again (covered and uncovered) makes the same picture, once.
        surface_->x_line()->hide();
        surface_->y_line()->hide();
        surface_->cordinate()->hide();
        const QImage shown = surface_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(surface_->renders(), renders + 2);
        QCOMPARE(shown, whole);
    }
};

QTEST_MAIN(tst_plot_picture)
#include "tst_plot_picture.moc"
