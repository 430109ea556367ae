// SPDX-License-Identifier: MIT
// The view commands' arithmetic over a plain window and zoom.
#include <QtTest>

#include "view_change.h"

using namespace dso;

// Runs the view commands over plain views and checks the window and zoom that come back. Each row
// of presses_data gives a start view, a command that presses applies again and again to its own
// result, and the expected end. The other two slots apply single commands to fixed views and
// compare the whole view. Qt Test pairs presses_data with presses by name, and the metatype
// declared here lets a command be a table column.
Q_DECLARE_METATYPE(dso::view_command)

class tst_view_change : public QObject {
    Q_OBJECT

private slots:
    // Presses of one command from a view; exact, as the steps of 20 are in 32-bit floats.
    void presses_data()
    {
        QTest::addColumn<view_command>("cmd");
        QTest::addColumn<int>("presses");
        QTest::addColumn<float>("from_left");
        QTest::addColumn<int>("from_zoom");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("width");
        QTest::addColumn<int>("zoom");

        // Zoom starts at 1 and each press adds 1, so 60 presses give 61, the upper limit; one more
        // press in the next row must change nothing.
        QTest::newRow("zoom_out x60 reaches 61") << view_command::zoom_out << 60 << 0.f << 1 << 0.f << 300.f << 800.f << 61;
        QTest::newRow("zoom_out x61 stays 61") << view_command::zoom_out << 61 << 0.f << 1 << 0.f << 300.f << 800.f << 61;
        QTest::newRow("zoom_out at 60") << view_command::zoom_out << 1 << 0.f << 60 << 0.f << 300.f << 800.f << 61;
        QTest::newRow("zoom_in at 1 stays 1") << view_command::zoom_in << 1 << 0.f << 1 << 0.f << 300.f << 800.f << 1;
        QTest::newRow("zoom_in from 61") << view_command::zoom_in << 3 << 0.f << 61 << 0.f << 300.f << 800.f << 58;
        QTest::newRow("move_left x10") << view_command::move_left << 10 << 0.f << 1 << 200.f << 300.f << 800.f << 1;
        // 0.1f is not exact in binary, so the expected value is the same float sum and not a typed
        // 20.1f, which could differ in the last bit.
        QTest::newRow("move_left from 0.1") << view_command::move_left << 1 << 0.1f << 1 << 0.1f + 20.f << 300.f << 800.f << 1;
        // Moving right lowers left: three steps of 20 from 0 give -60.
        QTest::newRow("move_right x3") << view_command::move_right << 3 << 0.f << 1 << -60.f << 300.f << 800.f << 1;
        QTest::newRow("move_up x2") << view_command::move_up << 2 << 0.f << 1 << 0.f << 260.f << 800.f << 1;
        QTest::newRow("move_down x1") << view_command::move_down << 1 << 0.f << 1 << 0.f << 320.f << 800.f << 1;
        QTest::newRow("shorten x1") << view_command::shorten << 1 << 0.f << 1 << 0.f << 300.f << 820.f << 1;
        // 800 - 39 * 20 = 20, the smallest width; the next two rows press further and must stay
        // there.
        QTest::newRow("enlarge x39") << view_command::enlarge << 39 << 0.f << 1 << 0.f << 300.f << 20.f << 1;
        QTest::newRow("enlarge x40 stops at 20") << view_command::enlarge << 40 << 0.f << 1 << 0.f << 300.f << 20.f << 1;
        QTest::newRow("enlarge x45 stops at 20") << view_command::enlarge << 45 << 0.f << 1 << 0.f << 300.f << 20.f << 1;
        QTest::newRow("reset from a moved view") << view_command::reset << 1 << 340.f << 7 << 0.f << 300.f << 800.f << 1;
    }
    void presses()
    {
        QFETCH(view_command, cmd);
        QFETCH(int, presses);
        QFETCH(float, from_left);
        QFETCH(int, from_zoom);
        QFETCH(float, left);
        QFETCH(float, top);
        QFETCH(float, width);
        QFETCH(int, zoom);
        plot_view v{startup_window, std::int16_t(from_zoom)};
        v.window.left = from_left;
        for (int i = 0; i < presses; ++i)
            v = apply_view_command(cmd, v);
        // QCOMPARE accepts nearly equal floats, so == inside QVERIFY is what makes these three
        // checks exact.
        QVERIFY(v.window.left == left);
        QVERIFY(v.window.top == top);
        QVERIFY(v.window.width == width);
        QCOMPARE(v.window.height, -600.0f);
        QCOMPARE(int(v.zoom), zoom);
    }

    // reset restores left, top, width and zoom and never touches the height.
    void reset_keeps_height()
    {
        // The height of -123 differs from the start-up -600, so a reset that copied the whole
        // start-up window would fail here.
        const plot_view v = apply_view_command(view_command::reset, {{-40.f, 120.f, 60.f, -123.f}, 9});
        QVERIFY(v == (plot_view{{0.f, 300.f, 800.f, -123.f}, 1}));
    }

    // Every other command changes one thing only.
    void one_thing_each()
    {
        // Zoom 5 and width 400 lie away from the limits 1, 61 and 20, so a step in either
        // direction has its full effect.
        const plot_view from{{10.f, 100.f, 400.f, -600.f}, 5};
        QVERIFY(apply_view_command(view_command::zoom_out, from) == (plot_view{from.window, 6}));
        QVERIFY(apply_view_command(view_command::zoom_in, from) == (plot_view{from.window, 4}));
        QVERIFY(apply_view_command(view_command::move_left, from) == (plot_view{{30.f, 100.f, 400.f, -600.f}, 5}));
        QVERIFY(apply_view_command(view_command::move_right, from) == (plot_view{{-10.f, 100.f, 400.f, -600.f}, 5}));
        QVERIFY(apply_view_command(view_command::move_up, from) == (plot_view{{10.f, 80.f, 400.f, -600.f}, 5}));
        QVERIFY(apply_view_command(view_command::move_down, from) == (plot_view{{10.f, 120.f, 400.f, -600.f}, 5}));
        QVERIFY(apply_view_command(view_command::enlarge, from) == (plot_view{{10.f, 100.f, 380.f, -600.f}, 5}));
        QVERIFY(apply_view_command(view_command::shorten, from) == (plot_view{{10.f, 100.f, 420.f, -600.f}, 5}));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(tst_view_change)
#include "tst_view_change.moc"
