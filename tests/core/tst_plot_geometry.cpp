// SPDX-License-Identifier: MIT
// The plot's geometry as numbers: grid lines, trace segments, the mapping to pixels, the picture
// record, and the columns where two pictures differ.
#include <QtTest>

#include "plot_geometry.h"

using namespace dso;

Q_DECLARE_METATYPE(dso::column_span)
Q_DECLARE_METATYPE(dso::plot_picture)
Q_DECLARE_METATYPE(dso::px_line)

namespace dso {
// Columns in a failure message.
char* toString(const column_span& c)
{
    return QTest::toString(QStringLiteral("[%1, %2]").arg(c.first).arg(c.last));
}
char* toString(const px_line& l)
{
    return QTest::toString(QStringLiteral("(%1, %2) - (%3, %4)")
                               .arg(l.x1, 0, 'g', 17)
                               .arg(l.y1, 0, 'g', 17)
                               .arg(l.x2, 0, 'g', 17)
                               .arg(l.y2, 0, 'g', 17));
}
} // namespace dso

namespace {

// The window's plot, 8000 x 5000 twips, in pixels.
constexpr double plot_w = 533.0;
// At 15 twips to a pixel, 8000 and 5000 twips are 533.3 and 333.3 pixels, cut to whole ones.
constexpr double plot_h = 333.0;

// The background is drawn first because picture_wave_back removes any trace. The samples follow i
// * 37 modulo 256, so neighbours differ, and none of those that later rows set to 1 already has
// that value; sample 300, for one, is 92.
plot_picture traced(std::int16_t zoom, std::int16_t trace_end, const plot_window& w = startup_window)
{
    plot_picture p;
    picture_wave_back(p, 0, grid_step(zoom), w);
    sample_array samples{};
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float((i * 37) % 256);
    picture_draw_trace(p, trace_end, zoom, samples, w);
    return p;
}

QList<float> verticals(const std::vector<plot_line>& lines)
{
    QList<float> xs;
    for (const plot_line& l : lines)
        if (l.x1 == l.x2)
            xs << float(l.x1);
    return xs;
}

QList<float> horizontals(const std::vector<plot_line>& lines)
{
    QList<float> ys;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].y1 == lines[i].y2)
            ys << float(lines[i].y1);
    return ys;
}

// Equal to a billionth of a pixel.
bool near(const px_line& a, const px_line& b)
{
    const auto close = [](double u, double v) { return std::abs(u - v) <= 1e-9; };
    return close(a.x1, b.x1) && close(a.y1, b.y1) && close(a.x2, b.x2) && close(a.y2, b.y2);
}

// The part of a line in plot units that the trace's rasteriser gets on the window's plot: the
// line on the plot's pixels, cut to one pixel beyond each edge.
bool on_plot(const plot_window& w, const plot_line& l, px_line& out)
{
    return device_line(map_window(w, plot_w, plot_h), l, plot_w, plot_h, out)
        && clip_line(out, -1.0, -1.0, plot_w + 1.0, plot_h + 1.0);
}

} // namespace

class tst_plot_geometry : public QObject {
    Q_OBJECT

private slots:
    void grid_step_is_zoom_times_20()
    {
        QCOMPARE(int(grid_step(1)), 20);
        QCOMPARE(int(grid_step(3)), 60);
        QCOMPARE(int(grid_step(61)), 1220);
    }

    // Vertical lines left to right from -4000, horizontal ones bottom to top from -3000, each
    // reaching far beyond any window, then the zero line.
    void grid_at_step_20()
    {
        const auto lines = grid_lines(20);
        // From -4000 to 4000 in steps of 20 there are 8000 / 20 + 1 = 401 lines, and from -3000 to
        // 3000 there are 301. The zero line is added even though a grid line already lies at y 0.
        QCOMPARE(lines.size(), std::size_t(401 + 301 + 1));
        QVERIFY(lines.front() == (plot_line{-4000, -5000, -4000, 5000}));
        QVERIFY(lines[400] == (plot_line{4000, -5000, 4000, 5000}));
        QVERIFY(lines[401] == (plot_line{-8000, -3000, 8000, -3000}));
        QVERIFY(lines[701] == (plot_line{-8000, 3000, 8000, 3000}));
        QVERIFY(lines.back() == (plot_line{-8000, 0, 8000, 0}));
        const QList<float> xs = verticals(lines);
        QVERIFY(std::is_sorted(xs.begin(), xs.end()));
        QVERIFY(xs.contains(0.0f) && xs.contains(20.0f));
    }

    // Anchored at -4000 and -3000, not at the origin.
    void grid_anchoring_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("vertical_count");
        QTest::addColumn<int>("horizontal_count");
        QTest::addColumn<QList<float>>("vertical_some");
        QTest::addColumn<QList<float>>("vertical_none");
        QTest::addColumn<QList<float>>("horizontal_some");
        // 8000 / 60 is 133.3, which gives 134 lines. Counting from -4000 they pass -40 and then
        // 20, so x 0 has none, while 50 steps up from -3000 land exactly on y 0.
        QTest::newRow("step 60") << 60 << 134 << 101 << QList<float>{-40, 20, 80} << QList<float>{0, 40, 60}
                                 << QList<float>{-60, 0, 60};
        // The seventh vertical is at 3320 and the next would be at 4540, past 4000. The fifth
        // horizontal is at 1880, with the next at 3100, past 3000.
        QTest::newRow("step 1220") << 1220 << 7 << 5 << QList<float>{-4000, -2780, -1560, -340, 880, 2100, 3320}
                                   << QList<float>{0, 4000} << QList<float>{-3000, -1780, -560, 660, 1880};
    }
    void grid_anchoring()
    {
        QFETCH(int, step);
        QFETCH(int, vertical_count);
        QFETCH(int, horizontal_count);
        QFETCH(QList<float>, vertical_some);
        QFETCH(QList<float>, vertical_none);
        QFETCH(QList<float>, horizontal_some);
        const auto lines = grid_lines(std::int16_t(step));
        const QList<float> xs = verticals(lines), ys = horizontals(lines);
        QCOMPARE(xs.size(), vertical_count);
        QCOMPARE(ys.size(), horizontal_count);
        for (float x : vertical_some)
            QVERIFY2(xs.contains(x), qPrintable(QString::number(x)));
        for (float x : vertical_none)
            QVERIFY2(!xs.contains(x), qPrintable(QString::number(x)));
        for (float y : horizontal_some)
            QVERIFY2(ys.contains(y), qPrintable(QString::number(y)));
        // For this step vertical_some lists all seven lines, so the whole list and its order can
        // be compared.
        if (step == 1220)
            QCOMPARE(xs, vertical_some);
    }

    // A step that never advances draws the loop's first lines once.
    void grid_without_a_step()
    {
        // Without a special case, a loop that adds 0 or a negative step would not reach its end.
        for (std::int16_t step : {std::int16_t(0), std::int16_t(-20)}) {
            const auto lines = grid_lines(step);
            QCOMPARE(lines.size(), std::size_t(3));
            QVERIFY(lines[0] == (plot_line{-4000, -5000, -4000, 5000}));
            QVERIFY(lines[1] == (plot_line{-8000, -3000, 8000, -3000}));
            QVERIFY(lines[2] == (plot_line{-8000, 0, 8000, 0}));
        }
    }

    // trace_end is the index of the last segment, so the count is one more than it, held to 0 ..
    // 800. The 800 segments need 801 samples, as segment i runs from sample i to sample i + 1.
    void trace_segment_count_data()
    {
        QTest::addColumn<int>("trace_end");
        QTest::addColumn<int>("segments");
        QTest::newRow("-1: none") << -1 << 0;
        QTest::newRow("below -1") << -5 << 0;
        QTest::newRow("0: one") << 0 << 1;
        QTest::newRow("799: all") << 799 << 800;
        QTest::newRow("800 held") << 800 << 800;
        QTest::newRow("5000 held") << 5000 << 800;
    }
    void trace_segment_count()
    {
        QFETCH(int, trace_end);
        QFETCH(int, segments);
        QCOMPARE(trace_segments(std::int16_t(trace_end)), segments);
    }

    void trace_segment_ends()
    {
        sample_array s{};
        s[0] = 3.0f;
        s[1] = 255.0f;
        s[799] = 1.0f;
        s[800] = 2.0f;
        QVERIFY(trace_segment(1, s, 0) == (plot_line{0, 3, 1, 255}));
        // Zoom scales both axes: x 0 and 1 become 0 and 2, and samples 3 and 255 become 6 and 510.
        QVERIFY(trace_segment(2, s, 0) == (plot_line{0, 6, 2, 510}));
        // The last of 800 at zoom 61 ends at x 48800, beyond the 16-bit range, with sample 800.
        QVERIFY(trace_segment(61, s, 799) == (plot_line{48739, 61, 48800, 122}));
    }

    // The start-up window over the window's plot: 800 x 600 units on 533 x 333 pixels.
    void mapping_numbers()
    {
        const plot_mapping m = map_window(startup_window, plot_w, plot_h);
        QVERIFY(m.valid());
        QCOMPARE(m.x.to_px(0), 0.0);
        QCOMPARE(m.x.to_px(800), 533.0);
        // One unit is 533 / 800 = 0.66625 pixels wide, so 20 units are 13.325. The next check, at
        // x -400, shows that places outside the window are mapped and not clipped.
        QCOMPARE(m.x.to_px(20), 13.325);
        QCOMPARE(m.x.to_px(-400), -266.5);
        QCOMPARE(m.y.to_px(300), 0.0);
        QCOMPARE(m.y.to_px(-300), 333.0);
        QCOMPARE(m.y.to_px(0), 166.5);
        // The height is negative because plot y grows upwards and pixels grow downwards: (300 -
        // 20) * 333 / 600 = 155.4.
        QCOMPARE(m.y.to_px(20), 155.4);
        QCOMPARE(float(m.x.to_plot(266)), 399.2495f);
        QCOMPARE(m.y.to_plot(111), 100.0);
        // After a pan and a stretch the pixels follow the window.
        const plot_mapping panned = map_window({-20, 300, 780, -600}, plot_w, plot_h);
        QCOMPARE(panned.x.to_px(-20), 0.0);
        QCOMPARE(float(panned.x.to_plot(100)), float(-20.0 + 100.0 * 780.0 / 533.0));
    }

    // Segment 20 between two samples, at any finite float values, as the plot's pixels show it
    // (the start-up window: x 133.25 .. 139.9125 at zoom 10, y 138.75 for a sample of 5; the
    // cut at y -1 and 334). A spike's lines up and back down are both near-vertical lines
    // through the whole plot, wherever the far end lies; the near end keeps its place.
    void segments_show_where_they_cross_the_plot_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("b");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<px_line>("seen");
        constexpr float top = 3.4e38f;
        QTest::newRow("ordinary, cut at the top") << 10 << 5.f << 100.f << true
                                                  << px_line{133.25, 138.75, 135.01592579421526, -1};
        QTest::newRow("up to 1E+20") << 10 << 5.f << 1e20f << true << px_line{133.25, 138.75, 133.25, -1};
        QTest::newRow("down from 1E+20") << 10 << 1e20f << 5.f << true << px_line{139.9125, -1, 139.9125, 138.75};
        QTest::newRow("down to -1E+20") << 10 << 5.f << -1e20f << true << px_line{133.25, 138.75, 133.25, 334};
        QTest::newRow("up from -1E+20") << 10 << -1e20f << 5.f << true << px_line{139.9125, 334, 139.9125, 138.75};
        QTest::newRow("1E+20 to -1E+20") << 10 << 1e20f << -1e20f << true << px_line{136.58125, -1, 136.58125, 334};
        QTest::newRow("back from 1E+18, zoom 1") << 1 << 1e18f << 5.f << true
                                                 << px_line{13.99125, -1, 13.99125, 163.725};
        // At zoom 10 the products lie beyond the float range.
        QTest::newRow("up to 3.4E+38") << 10 << 5.f << top << true << px_line{133.25, 138.75, 133.25, -1};
        QTest::newRow("down from 3.4E+38") << 10 << top << 5.f << true << px_line{139.9125, -1, 139.9125, 138.75};
        QTest::newRow("3.4E+38 to -3.4E+38") << 10 << top << -top << true
                                             << px_line{136.58125, -1, 136.58125, 334};
        QTest::newRow("up to 3.4E+38, zoom 1") << 1 << 5.f << top << true << px_line{13.325, 163.725, 13.325, -1};
        QTest::newRow("up from -3.4E+38, zoom 1") << 1 << -top << 5.f << true
                                                  << px_line{13.99125, 334, 13.99125, 163.725};
        QTest::newRow("tiny to 1E+20") << 10 << 1e-30f << 1e20f << true << px_line{133.25, 166.5, 133.25, -1};
        QTest::newRow("-3.4E+38 to the smallest float") << 10 << -top << std::numeric_limits<float>::denorm_min()
                                                        << true << px_line{139.9125, 334, 139.9125, 166.5};
        QTest::newRow("both above") << 10 << 1e20f << top << false << px_line{};
        QTest::newRow("both below") << 10 << -top << -600.f << false << px_line{};
    }
    void segments_show_where_they_cross_the_plot()
    {
        QFETCH(int, zoom);
        QFETCH(float, a);
        QFETCH(float, b);
        QFETCH(bool, shown);
        QFETCH(px_line, seen);
        sample_array s{};
        s[20] = a;
        s[21] = b;
        px_line l;
        QCOMPARE(on_plot(startup_window, trace_segment(std::int16_t(zoom), s, 20), l), shown);
        if (shown)
            QVERIFY2(near(l, seen), QTest::toString(l));
    }

    // Grid lines over a window so narrow (or short) that their ends lie some 1e36 pixels away
    // still cross the whole plot, at the right place.
    void far_grid_lines_cross_the_plot()
    {
        px_line l;
        const std::vector<plot_line> grid = grid_lines(20);
        QVERIFY(on_plot({0, 300, 1e-30f, -600}, grid.back(), l));  // the zero line
        QVERIFY2(near(l, px_line{-1, 166.5, 534, 166.5}), QTest::toString(l));
        QVERIFY(on_plot({-2.0f, 300, 800, -1e-30f}, grid[200], l));  // x = 0
        QVERIFY2(near(l, px_line{1.3325, 334, 1.3325, -1}), QTest::toString(l));
    }

    void unmappable_windows_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("width");
        QTest::addColumn<double>("pixels");
        QTest::newRow("width 0") << 0.f << 0.f << plot_w;
        QTest::newRow("width inf") << 0.f << std::numeric_limits<float>::infinity() << plot_w;
        QTest::newRow("left nan") << std::numeric_limits<float>::quiet_NaN() << 800.f << plot_w;
        QTest::newRow("no pixels") << 0.f << 800.f << 0.0;
    }
    void unmappable_windows()
    {
        QFETCH(float, left);
        QFETCH(float, width);
        QFETCH(double, pixels);
        // The vertical axis is given good values, so m.valid() can be false only through x: a
        // mapping needs both axes.
        const plot_mapping m = map_window({left, 300, width, -600}, pixels, plot_h);
        QVERIFY(!m.x.valid());
        QVERIFY(!m.valid());
        // 42 is a mark that object_px must leave alone when it returns false, so a caller can go
        // on using the old place.
        int px = 42;
        QVERIFY(!object_px(m.x, 10.0f, px));
        QCOMPARE(px, 42);  // the object keeps its place
        QCOMPARE(segment_columns(m.x, 1, 0, 533), column_span{});
    }

    // Objects land on the nearest pixel; far places are held, never overflow an int.
    void object_places()
    {
        const plot_mapping m = map_window(startup_window, plot_w, plot_h);
        int px = 0;
        QVERIFY(object_px(m.x, 10.0f, px));
        QCOMPARE(px, 7);  // 6.6625
        QVERIFY(object_px(m.y, 150.0f, px));
        QCOMPARE(px, 83);  // 83.25
        // A float this large does not fit an int, and converting it directly would be undefined.
        // The place is held at a million, and the vertical case below gets minus a million because
        // up means smaller pixel numbers.
        QVERIFY(object_px(m.x, 1e30f, px));
        QCOMPARE(px, 1000000);
        QVERIFY(object_px(m.y, 1e30f, px));
        QCOMPARE(px, -1000000);
        px = 5;
        QVERIFY(!object_px(m.x, std::numeric_limits<float>::quiet_NaN(), px));
        QCOMPARE(px, 5);
    }

    void picture_operations()
    {
        sample_array s{};
        s[1] = 9.0f;
        plot_picture p;
        picture_wave_back(p, 0x000000, 60, startup_window);
        QVERIFY(p.grid && !p.trace);
        QCOMPARE(int(p.step_x), 60);
        QVERIFY(p.grid_window == startup_window);

        picture_draw_trace(p, -1, 3, s, startup_window);
        QVERIFY(!p.trace);  // a negative trace_end draws nothing
        // The stored trace_end is held at 799, the last segment, so code that reads the picture
        // can index samples up to trace_end + 1.
        picture_draw_trace(p, 5000, 3, s, startup_window);
        QVERIFY(p.trace);
        QCOMPARE(int(p.trace_end), 799);
        QCOMPARE(int(p.zoom), 3);
        QCOMPARE(p.samples[1], 9.0f);

        // The same trace again, shorter, leaves the longer one; other samples replace it.
        picture_draw_trace(p, 10, 3, s, startup_window);
        // Drawing adds to what is there: ten segments over the same 800 erase nothing, so the
        // record keeps the longer end. Once a sample differs, the new trace replaces the old one,
        // and its shorter end counts.
        QCOMPARE(int(p.trace_end), 799);
        s[1] = 1.0f;
        picture_draw_trace(p, 10, 3, s, startup_window);
        QCOMPARE(int(p.trace_end), 10);
        QCOMPARE(p.samples[1], 1.0f);

        // The record given to draw_trace may change; the picture keeps what it was drawn with.
        s[1] = 77.0f;
        QCOMPARE(p.samples[1], 1.0f);

        // A new background removes the trace but draws a grid; picture_clear removes both and
        // leaves only the colour.
        picture_wave_back(p, 0x000000, 20, startup_window);
        QVERIFY(p.grid && !p.trace);
        picture_clear(p, 0x0a141e);
        QVERIFY(!p.grid && !p.trace);
        QCOMPARE(p.back_rgb, 0x0a141eu);
    }

    void backgrounds()
    {
        const plot_picture a = traced(1, 799);
        plot_picture b = traced(1, 10);
        QVERIFY(same_background(a, b));  // the trace differs only
        b.back_rgb = 1;
        QVERIFY(!same_background(a, b));
        QVERIFY(!same_background(a, traced(2, 799)));  // another step
        plot_window panned = startup_window;
        panned.left = 20.0f;
        QVERIFY(!same_background(a, traced(1, 799, panned)));
        plot_picture bare_a, bare_b;
        picture_clear(bare_a, 0);
        picture_clear(bare_b, 0);
        // Fields that have no effect on the drawn background must not count as a difference, or
        // the same picture would be taken for a new one.
        bare_b.step_x = 400;  // no grid: its step does not count
        QVERIFY(same_background(bare_a, bare_b));
        QVERIFY(!same_background(bare_a, a));
    }

    void segment_columns_are_the_reach_of_each_segment_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("i");
        QTest::addColumn<column_span>("columns");
        // x 300 .. 301 is pixel 199.875 .. 200.54125.
        QTest::newRow("segment 300") << 1 << 300 << column_span{198, 201};
        // Column 0 less the one-column margin would be -1 and is held at 0. The right end, pixel
        // 0.66625, is in column 0, and the margin makes it 1.
        QTest::newRow("first, held at 0") << 1 << 0 << column_span{0, 1};
        QTest::newRow("last, held at 532") << 1 << 799 << column_span{531, 532};
        QTest::newRow("zoom 3") << 3 << 100 << column_span{198, 202};  // x 300 .. 303
        // Segment 100 starts at x 6100, far right of the window's 800 units, so it reaches no
        // column.
        QTest::newRow("zoom 61, beyond") << 61 << 100 << column_span{};
    }
    void segment_columns_are_the_reach_of_each_segment()
    {
        QFETCH(int, zoom);
        QFETCH(int, i);
        QFETCH(column_span, columns);
        const plot_mapping m = map_window(startup_window, plot_w, plot_h);
        QCOMPARE(segment_columns(m.x, std::int16_t(zoom), i, 533), columns);
    }

    // Where b differs from a; the samples are those of traced() unless a row changes them.
    void changed_columns_are_where_pictures_differ_data()
    {
        QTest::addColumn<plot_picture>("a");
        QTest::addColumn<plot_picture>("b");
        QTest::addColumn<QList<column_span>>("columns");

        const plot_picture full = traced(1, 799);
        QTest::newRow("nothing new") << full << full << QList<column_span>{};

        plot_picture one = full;
        // Segment 299 starts at pixel 199.2 and segment 300 ends at 200.5. With a column of margin
        // on each side that gives 198 .. 201.
        one.samples[300] = 1.0f;  // segments 299 and 300
        QTest::newRow("one sample") << full << one << QList<column_span>{{198, 201}};

        plot_picture two = full;
        // Changes far apart give separate spans in ascending order, so the columns between them
        // are left out.
        two.samples[100] = 1.0f;
        two.samples[600] = 1.0f;
        QTest::newRow("two places") << full << two << QList<column_span>{{64, 68}, {398, 401}};

        // Segments 11 .. 20 are new, from x 11 to 21, or pixels 7.3 to 14.0, so the span is 6 ..
        // 14. Shrinking back gives the same columns, since the segments taken away must be redrawn
        // as well.
        QTest::newRow("trace grows") << traced(1, 10) << traced(1, 20) << QList<column_span>{{6, 14}};
        QTest::newRow("trace shrinks") << traced(1, 20) << traced(1, 10) << QList<column_span>{{6, 14}};

        plot_picture bare = full;
        picture_wave_back(bare, 0, 20, startup_window);  // clear_wave: grid, no trace
        QTest::newRow("trace gone") << full << bare << QList<column_span>{{0, 532}};
        QTest::newRow("trace back") << bare << traced(1, 9) << QList<column_span>{{0, 7}};

        // Another zoom: the old segments' columns and the new ones'.
        plot_picture zoom2 = traced(2, 9);
        // traced() gave this picture a grid step of 40. Setting it to 20 makes the backgrounds
        // equal, so the two pictures differ in their traces only.
        zoom2.step_x = 20;
        // The old ten segments reach column 7 and the new ones, twice as wide, reach 14, so one
        // span covers both.
        QTest::newRow("zoom changed") << traced(1, 9) << zoom2 << QList<column_span>{{0, 14}};

        plot_picture far = traced(2, 799);
        plot_picture far_b = far;
        far_b.samples[500] = 1.0f;  // x 1000, beyond the window
        QTest::newRow("out of sight") << far << far_b << QList<column_span>{};
    }
    void changed_columns_are_where_pictures_differ()
    {
        QFETCH(plot_picture, a);
        QFETCH(plot_picture, b);
        QFETCH(QList<column_span>, columns);
        const auto got = changed_columns(a, b, plot_w, plot_h);
        // The result is copied into a QList so that its type matches the expected column and a
        // failure can print the spans.
        QCOMPARE(QList<column_span>(got.begin(), got.end()), columns);
    }

    // Both ends of a span belong to it: {0, 5} meets {5, 10} in column 5 alone, while {11, 19}
    // fits in the gap. A default span is empty and meets nothing.
    void meeting_spans()
    {
        const std::vector<column_span> spans{{5, 10}, {20, 30}};
        QVERIFY(!meets({0, 4}, spans));
        QVERIFY(meets({0, 5}, spans));
        QVERIFY(meets({10, 12}, spans));
        QVERIFY(!meets({11, 19}, spans));
        QVERIFY(meets({25, 40}, spans));
        QVERIFY(!meets({31, 50}, spans));
        QVERIFY(!meets({}, spans));
        QVERIFY(!meets({0, 100}, {}));
    }
};

QTEST_MAIN(tst_plot_geometry)
#include "tst_plot_geometry.moc"
