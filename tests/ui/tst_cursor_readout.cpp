// SPDX-License-Identifier: MIT
// The cursor readout on the real plot, its frame and the pointer (caption and placement as
// numbers: tests/core/tst_readout_text).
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
    // On the plot: label, caption and cross-hair at the pointer; the lines' fixed ends stay
    // beyond the edges.
    void update_places_objects()
    {
        scope_state s;
        plot_surface surface;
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

        // The time counts the sampling frequency in the record's unit.
        s.sample_freq = 5.0f;
        s.sample_unit = "KHz";
        readout_update(surface, s, 261.0f, 100.0f);
        QCOMPARE(label->text(), QStringLiteral("X：52.2 毫秒\r\nY：100"));

        // A longer caption is cut, not fitted.
        label->setText(QStringLiteral("X：1234567 毫秒毫秒毫秒毫秒\r\nY：-33.33333"));
        QCOMPARE(label->size(), QSize(113, 33));
    }

    // The caption shows as two lines of yellow text, nothing behind it.
    void label_shows_two_lines()
    {
        scope_state s;
        plot_surface surface;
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
        plot_surface surface(&frame);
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
        plot_surface surface;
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
