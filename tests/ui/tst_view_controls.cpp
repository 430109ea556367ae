// SPDX-License-Identifier: MIT
// The view commands on a real plot surface: zoom, pan, stretch, reset and clear (their
// arithmetic alone: tests/core/tst_view_change).
#include <QtTest>

#include "display_fixture.h"
#include "cursor_readout.h"
#include "plot_surface.h"
#include "view_controls.h"
#include "wave_drawing.h"

using namespace dso;
using namespace dso::test;

using command = void (*)(scope_state&, plot_surface&);
// QTest::addColumn and QFETCH pass the function pointer through Qt's meta-type system, so the
// alias is made known to it. The macro must stand outside any namespace or class and before the
// first use of the type.
Q_DECLARE_METATYPE(command)

class tst_view_controls : public QObject {
    Q_OBJECT

    scope_state s_;
    // Held by pointer so that init can build a new surface for each test and cleanup can destroy
    // the old one.
    std::unique_ptr<plot_surface> surface_;

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // starts from the view that the row before it left behind.
    void init()
    {
        // The state goes back to its defaults before start_up runs; the redraw at the end then
        // gives the surface a picture of the start-up view.
        s_ = scope_state{};
        surface_ = std::make_unique<plot_surface>();
        start_up(s_, *surface_);
        redraw(*surface_, s_);
    }
    void cleanup() { surface_.reset(); }

    // Presses of one command from the start-up view; every press redraws, at a bound as well.
    void presses_data()
    {
        QTest::addColumn<command>("cmd");
        QTest::addColumn<int>("presses");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("width");
        QTest::addColumn<int>("zoom");

        // The start-up zoom is 1 and each press adds 1, so 60 presses give 61, the upper bound.
        // The 61st press in the next row must change nothing.
        QTest::newRow("zoom_out x60 reaches 61") << command(zoom_out) << 60 << 0.f << 300.f << 800.f << 61;
        QTest::newRow("zoom_out x61 stays 61") << command(zoom_out) << 61 << 0.f << 300.f << 800.f << 61;
        QTest::newRow("zoom_in at 1 stays 1") << command(zoom_in) << 1 << 0.f << 300.f << 800.f << 1;
        // A move shifts the window by 20 a press: left adds to the left edge (10 x 20 = 200),
        // right subtracts from it (3 x 20 = 60, hence -60).
        QTest::newRow("move_left x10") << command(move_left) << 10 << 200.f << 300.f << 800.f << 1;
        QTest::newRow("move_right x3") << command(move_right) << 3 << -60.f << 300.f << 800.f << 1;
        // Up lowers the top edge, 300 - 2 x 20 = 260, and down raises it.
        QTest::newRow("move_up x2") << command(move_up) << 2 << 0.f << 260.f << 800.f << 1;
        QTest::newRow("move_down x1") << command(move_down) << 1 << 0.f << 320.f << 800.f << 1;
        QTest::newRow("shorten x1") << command(shorten) << 1 << 0.f << 300.f << 820.f << 1;
        // Each press takes 20 off the width: 800 - 39 x 20 = 20. The 40th press would make the
        // width 0, so the next two rows check that it stays at 20.
        QTest::newRow("enlarge x39") << command(enlarge) << 39 << 0.f << 300.f << 20.f << 1;
        QTest::newRow("enlarge x40 stops at 20") << command(enlarge) << 40 << 0.f << 300.f << 20.f << 1;
        QTest::newRow("enlarge x45 stops at 20") << command(enlarge) << 45 << 0.f << 300.f << 20.f << 1;
    }
    void presses()
    {
        QFETCH(command, cmd);
        QFETCH(int, presses);
        QFETCH(float, left);
        QFETCH(float, top);
        QFETCH(float, width);
        QFETCH(int, zoom);
        // Read after init has drawn once, so only the redraws caused by the presses are counted
        // below.
        const quint64 before = surface_->redraw_requests();
        for (int i = 0; i < presses; ++i)
            cmd(s_, *surface_);
        // Exact: the steps of 20 are exact in 32-bit floats.
        QVERIFY(surface_->scale_left() == left);
        QVERIFY(surface_->scale_top() == top);
        QVERIFY(surface_->scale_width() == width);
        // No row expects a change here: the table has no column for the height because none of its
        // commands alters it.
        QCOMPARE(surface_->scale_height(), -600.0f);
        QCOMPARE(int(s_.zoom), zoom);
        // One request per press, no more and no fewer. The rows that run into a bound rely on this
        // too: 61 presses of zoom_out ask for 61 redraws though the last one leaves the zoom
        // alone.
        QCOMPARE(surface_->redraw_requests(), before + quint64(presses));
        // The last redraw used the view as the command left it.
        const plot_picture& pic = surface_->picture();
        // The trace step is 20 units per zoom level, so zoom 61 must have been drawn with a step
        // of 1220.
        QCOMPARE(int(pic.step_x), zoom * 20);
        QVERIFY(pic.grid_window == surface_->window());
        QVERIFY(pic.trace);
    }

    // reset restores the start-up view and leaves samples, trace_end and write_pos alone: the
    // same trace is drawn again in the start-up view.
    void reset_restores_view()
    {
        noisy(s_);
        // Set after noisy, so that the values checked at the end are the ones given here, whatever
        // that call does to them.
        s_.trace_end = 600;
        s_.write_pos = 601;
        const auto samples = s_.sample_buf;
        // The comma operator finishes the redraw before the image is taken, so the reference
        // picture already shows the new samples and trace_end.
        QImage start_up_picture = (redraw(*surface_, s_), surface_->rendered_image());

        for (int i = 0; i < 10; ++i)
            move_left(s_, *surface_);
        // Four rounds bring the zoom to 5, the top to 220 and the width to 720. With left at 200,
        // all four values that reset has to restore are then off their start-up values.
        for (int i = 0; i < 4; ++i) {
            zoom_out(s_, *surface_);
            move_up(s_, *surface_);
            enlarge(s_, *surface_);
        }
        QVERIFY(surface_->scale_left() == 200.0f);
        // Without this check a reset that did nothing could pass the picture comparison at the
        // end, had the commands never changed the picture.
        QVERIFY(surface_->rendered_image() != start_up_picture);

        // No redraw is called after this, so the last comparison also shows that reset draws by
        // itself.
        reset(s_, *surface_);
        QVERIFY(surface_->scale_left() == 0.0f);
        QVERIFY(surface_->scale_top() == 300.0f);
        QVERIFY(surface_->scale_width() == 800.0f);
        QCOMPARE(surface_->scale_height(), -600.0f);
        QCOMPARE(int(s_.zoom), 1);
        QCOMPARE(int(s_.trace_end), 600);
        QCOMPARE(s_.write_pos, 601);
        QVERIFY(s_.sample_buf == samples);
        QCOMPARE(surface_->rendered_image(), start_up_picture);
    }

    // clear_wave at zoom 3: grid spaced 20 and no trace until the next redraw, which spaces it
    // 60 and draws the zeroed trace flat on the zero line.
    void clear_wave_then_redraw()
    {
        noisy(s_);
        s_.zoom = 3;
        s_.trace_end = 99;
        s_.write_pos = 100;
        s_.rece_count = 1234;
        // zoom was written straight into the state, so a command is needed to draw with it. The
        // pair cancels out (left 0, 20, 0) and leaves the picture at zoom 3 in the start-up
        // window.
        move_left(s_, *surface_);
        move_right(s_, *surface_);
        const plot_window view = surface_->window();

        clear_wave(s_, *surface_);
        for (float v : s_.sample_buf)
            QCOMPARE(v, 0.0f);
        QCOMPARE(int(s_.zoom), 3);
        QCOMPARE(int(s_.trace_end), 99);
        QCOMPARE(s_.write_pos, 100);
        QCOMPARE(s_.rece_count, 1234);
        QVERIFY(surface_->window() == view);

        // Taken before any redraw, to see what clear_wave alone leaves. Columns follow x at two
        // thirds of a pixel per unit, cut to a whole number: x 20 is 13.3 and falls in column 13,
        // x 40 is 26.7 and falls in column 26.
        QImage img = surface_->rendered_image();
        QCOMPARE(rgb_at(img, 0, 50), grid);   // x 0
        QCOMPARE(rgb_at(img, 13, 50), grid);  // x 20
        QCOMPARE(rgb_at(img, 26, 50), grid);  // x 40
        QCOMPARE(rgb_at(img, 5, 155), grid);  // y 20
        QCOMPARE(count_rgb(img, white), 0);

        redraw(*surface_, s_);
        img = surface_->rendered_image();
        QCOMPARE(rgb_at(img, 0, 50), black);
        QCOMPARE(rgb_at(img, 13, 50), grid);  // x 20
        QCOMPARE(rgb_at(img, 26, 50), black); // x 40
        QCOMPARE(rgb_at(img, 53, 50), grid);  // x 80
        QCOMPARE(rgb_at(img, 5, 155), black);
        // The flat trace: x 0 to 3 x (99 + 1) = 300, i.e. columns 0..199 of row 166.
        for (int x : {0, 100, 199})
            QCOMPARE(rgb_at(img, x, 166), white);
        QCOMPARE(rgb_at(img, 201, 166), zero);
        // 200 white pixels for the 200 columns 0 to 199: the line is one pixel high and no trace
        // is left elsewhere.
        QCOMPARE(count_rgb(img, white), 200);
    }

    // No command moves the cross-hair or the label.
    void objects_stay_data()
    {
        QTest::addColumn<command>("cmd");
        QTest::newRow("move_left") << command(move_left);
        QTest::newRow("move_right") << command(move_right);
        QTest::newRow("move_up") << command(move_up);
        QTest::newRow("move_down") << command(move_down);
        QTest::newRow("enlarge") << command(enlarge);
        QTest::newRow("shorten") << command(shorten);
        QTest::newRow("zoom_out") << command(zoom_out);
        QTest::newRow("reset") << command(reset);
        QTest::newRow("clear_wave") << command(clear_wave);
    }
    void objects_stay()
    {
        QFETCH(command, cmd);
        // The cross-hair and label are placed before their geometry is recorded, so the commands
        // are tried against a read-out in use.
        readout_update(*surface_, s_, 700.0f, 50.0f);
        const QRect x_line = surface_->x_line()->geometry();
        const QRect y_line = surface_->y_line()->geometry();
        const QRect label = surface_->cordinate()->geometry();
        // Five presses let a small shift per press add up. They also stay clear of the bounds:
        // zoom_out ends at 6 and enlarge at a width of 700.
        for (int i = 0; i < 5; ++i)
            cmd(s_, *surface_);
        QCOMPARE(surface_->x_line()->geometry(), x_line);
        QCOMPARE(surface_->y_line()->geometry(), y_line);
        QCOMPARE(surface_->cordinate()->geometry(), label);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included below,
// once the class is complete.
QTEST_MAIN(tst_view_controls)
#include "tst_view_controls.moc"
