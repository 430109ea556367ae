// SPDX-License-Identifier: MIT
// The cursor readout: caption and placement as pure functions, then on the real plot, its
// frame and the pointer.
#include <QtTest>

#include <QLabel>

#include "cursor_readout.h"
#include "display_fixture.h"
#include "plot_frame.h"
#include "plot_surface.h"
#include "twips.h"
#include "view_controls.h"

using namespace dso;
using namespace dso::test;

class tst_cursor_readout : public QObject {
    Q_OBJECT

private slots:
    void caption_data()
    {
        QTest::addColumn<float>("sample_freq");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QString>("caption");

        QTest::newRow("no rate, x 400: seconds") << 0.f << 1 << 400.f << 0.f << "X：400 秒\r\nY：0";
        QTest::newRow("no rate, x 0.5: ms") << 0.f << 1 << 0.5f << 0.f << "X：500 毫秒\r\nY：0";
        QTest::newRow("t exactly 1 is ms") << 20.f << 1 << 20.f << 0.f << "X：1000 毫秒\r\nY：0";
        QTest::newRow("t 1.5 s") << 20.f << 1 << 30.f << 0.f << "X：1.5 秒\r\nY：0";
        QTest::newRow("x 0: us") << 20.f << 1 << 0.f << 0.f << "X：0 微秒\r\nY：0";
        QTest::newRow("negative x: us") << 20.f << 1 << -20.f << 0.f << "X：-1000000 微秒\r\nY：0";
        QTest::newRow("t 0.0005: us") << 1000.f << 1 << 0.5f << 0.f << "X：500 微秒\r\nY：0";
        QTest::newRow("t 0.001 is us") << 1000.f << 1 << 1.f << 0.f << "X：1000 微秒\r\nY：0";
        QTest::newRow("t 0.0015: ms") << 1000.f << 1 << 1.5f << 0.f << "X：1.5 毫秒\r\nY：0";
        QTest::newRow("example") << 20.f << 1 << 10.f << 150.f << "X：500 毫秒\r\nY：150";
        QTest::newRow("zoom 2 halves both") << 20.f << 2 << 10.f << 150.f << "X：250 毫秒\r\nY：75";
        QTest::newRow("fractional y") << 20.f << 3 << 10.f << -100.f << "X：166.6667 毫秒\r\nY：-33.33333";
        // A time beyond the float range, from the double it was computed in.
        QTest::newRow("overflow s") << 2e-38f << 1 << 400.f << 0.f << "X：2E+40 秒\r\nY：0";
        QTest::newRow("overflow us") << 2e-38f << 1 << -400.f << 0.f << "X：-2E+46 微秒\r\nY：0";
    }
    void caption()
    {
        QFETCH(float, sample_freq);
        QFETCH(int, zoom);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QString, caption);
        QCOMPARE(QString::fromStdString(readout_caption(x, y, sample_freq, std::int16_t(zoom))),
                 caption);
    }

    void position_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("left_expected");
        QTest::addColumn<float>("top_expected");

        // Start-up window: low below y 69, right beyond x 640; left edge 160 units left of the
        // pointer or 24 right of it; top 60 above or 10 below.
        QTest::newRow("high, left") << 100.f << 100.f << 300.f << 800.f << 124.f << 90.f;
        QTest::newRow("low, right") << 700.f << 50.f << 300.f << 800.f << 540.f << 110.f;
        QTest::newRow("low, left") << 100.f << 50.f << 300.f << 800.f << 124.f << 110.f;
        QTest::newRow("high, right") << 700.f << 100.f << 300.f << 800.f << 540.f << 90.f;
        QTest::newRow("y exactly 0.23T is high") << 100.f << 69.f << 300.f << 800.f << 124.f << 59.f;
        QTest::newRow("x exactly 0.8W is left") << 640.f << 100.f << 300.f << 800.f << 664.f << 90.f;
        QTest::newRow("width 820: x 656 is left") << 656.f << 100.f << 300.f << 820.f << 680.6f << 90.f;
        QTest::newRow("width 820: x 656.5 is right") << 656.5f << 100.f << 300.f << 820.f << 492.5f << 90.f;
        QTest::newRow("top 280: y 64.4 is high") << 100.f << 64.4f << 280.f << 800.f << 124.f << 54.4f;
        QTest::newRow("top 280: y 64.39 is low") << 100.f << 64.39f << 280.f << 800.f << 124.f << 124.39f;
        // After a pan the threshold is still 0.8 W, not left + 0.8 W.
        QTest::newRow("negative x") << -20.f << -200.f << 300.f << 800.f << 4.f << -140.f;
    }
    void position()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, top);
        QFETCH(float, width);
        QFETCH(float, left_expected);
        QFETCH(float, top_expected);
        const readout_place p = readout_position(x, y, top, width);
        QCOMPARE(p.left, left_expected);
        QCOMPARE(p.top, top_expected);
    }

    // On the plot: label, caption and cross-hair at the pointer; the lines' fixed ends stay
    // beyond the edges.
    void update_places_objects()
    {
        scope_state s;
        plot_surface surface(s);
        start_up(s, surface);
        // Start-up puts the lines along the top and left edges.
        QCOMPARE(surface.x_line()->geometry(), QRect(-200, 0, 734, 1));
        QCOMPARE(surface.y_line()->geometry(), QRect(0, -200, 1, 601));

        s.sample_freq = 20.0f;
        readout_update(surface, s, 10.0f, 150.0f);
        QLabel* label = surface.cordinate();
        QVERIFY(label->isVisibleTo(&surface));
        QVERIFY(surface.x_line()->isVisibleTo(&surface));
        QVERIFY(surface.y_line()->isVisibleTo(&surface));
        QCOMPARE(label->text(), QStringLiteral("X：500 毫秒\r\nY：150"));
        // Left 34, top 140 in plot units; y 150 is row 83, x 10 column 7.
        QCOMPARE(label->pos(), QPoint(23, 89));
        QCOMPARE(label->size(), QSize(113, 33));
        QCOMPARE(surface.x_line()->geometry(), QRect(-200, 83, 734, 1));
        QCOMPARE(surface.y_line()->geometry(), QRect(7, -200, 1, 601));

        // The window changing later moves nothing; the next update does.
        surface.set_scale_left(-400.0f);
        surface.set_scale_width(820.0f);
        QCOMPARE(label->pos(), QPoint(23, 89));
        QCOMPARE(surface.y_line()->geometry(), QRect(7, -200, 1, 601));
        readout_update(surface, s, 10.0f, 150.0f);
        QCOMPARE(surface.y_line()->geometry(), QRect(267, -200, 1, 601));

        // A longer caption is cut, not fitted.
        label->setText(QStringLiteral("X：1234567 毫秒毫秒毫秒毫秒\r\nY：-33.33333"));
        QCOMPARE(label->size(), QSize(113, 33));
    }

    // The caption shows as two lines of yellow text, nothing behind it.
    void label_shows_two_lines()
    {
        scope_state s;
        plot_surface surface(s);
        start_up(s, surface);
        readout_update(surface, s, 10.0f, 150.0f);
        const QImage img = surface.cordinate()->grab().toImage();
        QList<int> text_rows;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 128 && c.red() > 128 && c.green() > 128 && c.blue() < 64) {
                    text_rows << y;
                    break;
                }
            }
        QVERIFY(!text_rows.isEmpty());
        int bands = 1;
        for (int i = 1; i < text_rows.size(); ++i)
            bands += text_rows[i] > text_rows[i - 1] + 1 ? 1 : 0;
        QCOMPARE(bands, 2);
    }

    // The pointer over the plot shows the readout, over the frame's margin hides it; both
    // through real mouse moves on a shown window.
    void pointer_shows_and_hides()
    {
        scope_state s;
        plot_frame frame;
        frame.resize(twips_to_px(8240), twips_to_px(5290));
        plot_surface surface(s, &frame);
        surface.setGeometry(twips_to_px(120), twips_to_px(200), twips_to_px(8000), twips_to_px(5000));
        start_up(s, surface);
        QObject::connect(&surface, &plot_surface::mouse_moved, &surface,
                         [&](int, int, float x, float y) { readout_update(surface, s, x, y); });
        QObject::connect(&frame, &plot_frame::margin_moved, &surface,
                         [&] { readout_hide(surface); });
        QSignalSpy moved(&surface, &plot_surface::mouse_moved);
        QSignalSpy margin(&frame, &plot_frame::margin_moved);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        QTest::mouseMove(&surface, QPoint(266, 111));
        QTRY_COMPARE(moved.size(), 1);
        QCOMPARE(margin.size(), 0);
        // Column 266 of 533 over 800 units, row 111 of 333 over 300 .. -300.
        QCOMPARE(moved[0][2].toFloat(), 399.2495f);
        QCOMPARE(moved[0][3].toFloat(), 100.0f);
        QVERIFY(surface.cordinate()->isVisible());
        const QString caption = surface.cordinate()->text();
        const QPoint place = surface.cordinate()->pos();

        QTest::mouseMove(&frame, QPoint(3, 3));
        QTRY_COMPARE(margin.size(), 1);
        QVERIFY(!surface.cordinate()->isVisible());
        QVERIFY(!surface.x_line()->isVisible());
        QVERIFY(!surface.y_line()->isVisible());
        QCOMPARE(surface.cordinate()->text(), caption);
        QCOMPARE(surface.cordinate()->pos(), place);

        // After a pan the pointer's plot units follow the window.
        move_right(s, surface);
        enlarge(s, surface);
        QTest::mouseMove(&surface, QPoint(100, 200));
        QTRY_COMPARE(moved.size(), 2);
        QCOMPARE(moved[1][2].toFloat(), float(-20.0 + 100.0 * 780.0 / 533.0));
        QVERIFY(surface.cordinate()->isVisible());
        QVERIFY(surface.x_line()->isVisible());
        QCOMPARE(margin.size(), 1);
    }

    void buttons_released()
    {
        scope_state s;
        plot_surface surface(s);
        start_up(s, surface);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        QSignalSpy released(&surface, &plot_surface::mouse_released);
        QTest::mouseClick(&surface, Qt::RightButton, Qt::NoModifier, QPoint(40, 60));
        QTest::mouseClick(&surface, Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 60));
        QTest::mouseClick(&surface, Qt::MiddleButton, Qt::NoModifier, QPoint(40, 60));
        QCOMPARE(released.size(), 3);
        QCOMPARE(released[0][0].toInt(), 2);
        QCOMPARE(released[1][0].toInt(), 1);
        QCOMPARE(released[1][1].toInt(), 1);
        QCOMPARE(released[2][0].toInt(), 4);
        QCOMPARE(released[0][2].toFloat(), float(40.0 * 800.0 / 533.0));
    }
};

QTEST_MAIN(tst_cursor_readout)
#include "tst_cursor_readout.moc"
