// SPDX-License-Identifier: MIT
// The cursor readout as numbers: its caption for the pointer's place and the sampling rate in
// its unit, and where its label goes.
#include <QtTest>

#include "readout_text.h"

using namespace dso;

// Checks three free functions from readout_text.h against worked values, with no window and no
// shared state, so the tests can run in any order. Qt Test pairs a slot with its _data twin by
// name: the twin fills a table first, then the slot runs once per row and fetches that row's
// columns. The caption rows pin the time formula, the limits between seconds, ms and us, and the
// exact text. The position rows pin which side of the pointer the label takes and how far off it
// sits.
class tst_readout_text : public QObject {
    Q_OBJECT

private slots:
    void caption_data()
    {
        // Rows stream their values in the order of these columns, and QFETCH looks them up by name
        // and exact type, so a float column needs literals with the f suffix.
        QTest::addColumn<float>("sample_freq");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QString>("caption");

        // With a rate of 0 there is no division by it: x itself is taken as the seconds.
        QTest::newRow("no rate, x 400: seconds") << 0.f << "Hz" << 1 << 400.f << 0.f << "X：400 秒\r\nY：0";
        QTest::newRow("no rate, x 0.5: ms") << 0.f << "Hz" << 1 << 0.5f << 0.f << "X：500 毫秒\r\nY：0";
        // 20 / 20 = 1 s, and seconds start only above 1, so the limit itself still shows as ms.
        QTest::newRow("t exactly 1 is ms") << 20.f << "Hz" << 1 << 20.f << 0.f << "X：1000 毫秒\r\nY：0";
        QTest::newRow("t 1.5 s") << 20.f << "Hz" << 1 << 30.f << 0.f << "X：1.5 秒\r\nY：0";
        QTest::newRow("x 0: us") << 20.f << "Hz" << 1 << 0.f << 0.f << "X：0 微秒\r\nY：0";
        // The unit is chosen by the signed time, not its size: -20 / 20 = -1 s lies below the ms
        // limit, so it shows as -1 * 1000000 us.
        QTest::newRow("negative x: us") << 20.f << "Hz" << 1 << -20.f << 0.f << "X：-1000000 微秒\r\nY：0";
        QTest::newRow("t 0.0005: us") << 1000.f << "Hz" << 1 << 0.5f << 0.f << "X：500 微秒\r\nY：0";
        QTest::newRow("t 0.001 is us") << 1000.f << "Hz" << 1 << 1.f << 0.f << "X：1000 微秒\r\nY：0";
        QTest::newRow("t 0.0015: ms") << 1000.f << "Hz" << 1 << 1.5f << 0.f << "X：1.5 毫秒\r\nY：0";
        QTest::newRow("example") << 20.f << "Hz" << 1 << 10.f << 150.f << "X：500 毫秒\r\nY：150";
        // Zoom divides the time and y alike: 10 / 20 / 2 = 0.25 s, and 150 / 2 = 75.
        QTest::newRow("zoom 2 halves both") << 20.f << "Hz" << 2 << 10.f << 150.f << "X：250 毫秒\r\nY：75";
        // Numbers carry at most seven significant digits: 10 / 20 / 3 s gives 166.6667 ms.
        QTest::newRow("fractional y") << 20.f << "Hz" << 3 << 10.f << -100.f << "X：166.6667 毫秒\r\nY：-33.33333";
        // A time beyond the float range, from the double it was computed in.
        QTest::newRow("overflow s") << 2e-38f << "Hz" << 1 << 400.f << 0.f << "X：2E+40 秒\r\nY：0";
        QTest::newRow("overflow us") << 2e-38f << "Hz" << 1 << -400.f << 0.f << "X：-2E+46 微秒\r\nY：0";

        // The sampling frequency counts in its unit: 5 KHz is 5000 samples a second.
        QTest::newRow("5 KHz, sample 261: ms") << 5.f << "KHz" << 1 << 261.f << 100.f << "X：52.2 毫秒\r\nY：100";
        QTest::newRow("5 KHz, zoom 2") << 5.f << "KHz" << 2 << 261.f << 100.f << "X：26.1 毫秒\r\nY：50";
        QTest::newRow("5 KHz, t 2 s") << 5.f << "KHz" << 1 << 10000.f << 0.f << "X：2 秒\r\nY：0";
        QTest::newRow("5 KHz, t 0.001 is us") << 5.f << "KHz" << 1 << 5.f << 0.f << "X：1000 微秒\r\nY：0";
        QTest::newRow("5 KHz, t 0.0004: us") << 5.f << "KHz" << 1 << 2.f << 0.f << "X：400 微秒\r\nY：0";
        QTest::newRow("2 MHz: us") << 2.f << "MHz" << 1 << 500.f << 0.f << "X：250 微秒\r\nY：0";
        QTest::newRow("0.1 MHz: ms") << 0.1f << "MHz" << 1 << 500.f << 0.f << "X：5 毫秒\r\nY：0";
        QTest::newRow("1 MHz, far right: s") << 1.f << "MHz" << 1 << 3e6f << 0.f << "X：3 秒\r\nY：0";
        // 800 / 1500000 / 3 is about 0.0001778 s, which stays under the ms limit of 0.001 s.
        QTest::newRow("1.5 MHz, zoom 3: us") << 1.5f << "MHz" << 3 << 800.f << 0.f << "X：177.7778 微秒\r\nY：0";
        // Any other unit text (a hand-made file) counts as Hz, and no rate as before.
        QTest::newRow("kHz counts as Hz") << 20.f << "kHz" << 1 << 10.f << 0.f << "X：500 毫秒\r\nY：0";
        QTest::newRow("empty unit counts as Hz") << 20.f << "" << 1 << 10.f << 0.f << "X：500 毫秒\r\nY：0";
        QTest::newRow("MHz with a blank counts as Hz") << 20.f << "MHz " << 1 << 10.f << 0.f << "X：500 毫秒\r\nY：0";
        // Without a rate the unit has no effect either: KHz does not turn 400 s into 0.4 s.
        QTest::newRow("no rate, KHz: as Hz") << 0.f << "KHz" << 1 << 400.f << 0.f << "X：400 秒\r\nY：0";
        QTest::newRow("no rate, MHz, x 0.5: ms") << 0.f << "MHz" << 1 << 0.5f << 0.f << "X：500 毫秒\r\nY：0";
    }
    void caption()
    {
        QFETCH(float, sample_freq);
        QFETCH(QString, unit);
        QFETCH(int, zoom);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QString, caption);
        // The comparison is exact, including the full-width colons and the \r\n between the two
        // lines.
        QCOMPARE(QString::fromStdString(readout_caption(x, y, sample_freq, unit.toStdString(), std::int16_t(zoom))),
                 caption);
    }

    // Only the exact spellings KHz and MHz scale the rate; the match is case-sensitive, and other
    // text gives 1.
    void unit_factor()
    {
        QCOMPARE(sample_unit_factor("Hz"), 1.0);
        QCOMPARE(sample_unit_factor("KHz"), 1000.0);
        QCOMPARE(sample_unit_factor("MHz"), 1000000.0);
        QCOMPARE(sample_unit_factor("GHz"), 1.0);
        QCOMPARE(sample_unit_factor("mhz"), 1.0);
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
        // y grows upwards: 50 is under 0.23 * 300 = 69, so the top goes to 50 + 60 = 110; 700 is
        // past 0.8 * 800 = 640, so the left edge goes to 700 - 160 = 540.
        QTest::newRow("low, right") << 700.f << 50.f << 300.f << 800.f << 540.f << 110.f;
        QTest::newRow("low, left") << 100.f << 50.f << 300.f << 800.f << 124.f << 110.f;
        QTest::newRow("high, right") << 700.f << 100.f << 300.f << 800.f << 540.f << 90.f;
        QTest::newRow("y exactly 0.23T is high") << 100.f << 69.f << 300.f << 800.f << 124.f << 59.f;
        QTest::newRow("x exactly 0.8W is left") << 640.f << 100.f << 300.f << 800.f << 664.f << 90.f;
        // The sideways offsets scale with the width: 0.03 * 820 = 24.6 here, and 0.2 * 820 = 164
        // in the next row.
        QTest::newRow("width 820: x 656 is left") << 656.f << 100.f << 300.f << 820.f << 680.6f << 90.f;
        QTest::newRow("width 820: x 656.5 is right") << 656.5f << 100.f << 300.f << 820.f << 492.5f << 90.f;
        QTest::newRow("top 280: y 64.4 is high") << 100.f << 64.4f << 280.f << 800.f << 124.f << 54.4f;
        // The offsets up and down do not scale with top: still 60 at 280, as at 300.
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
        // QCOMPARE allows floats a small relative error, so rounding in values such as 680.6 does
        // not fail a row.
        QCOMPARE(p.left, left_expected);
        QCOMPARE(p.top, top_expected);
    }
};

QTEST_MAIN(tst_readout_text)
#include "tst_readout_text.moc"
