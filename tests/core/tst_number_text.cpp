// SPDX-License-Identifier: MIT
// The number-text rule as the status panel, log, readout and files all use it, checked in the C
// locale and again under a locale whose decimal point is a comma.
#include "number_text.h"
#include "scope_state.h"

#include <QtTest>
#include <clocale>
#include <cstring>
#include <limits>

// Compares the exact text that number_text and frequency_text give for chosen values. One table of
// float rows serves three slots: plain, under a comma locale, and widened to double. The locale
// belongs to the whole process, so a slot that switches it has to put "C" back before the next
// slot runs. The last slot turns to scope_state instead, checking that fields of a fresh record
// are zero or empty and that their sizes are fixed.
class tst_number_text : public QObject {
    Q_OBJECT

private:
    // Not a slot, so Qt Test does not run it by itself; the slots ending in _data call it, and Qt
    // pairs each with the test of the same name.
    void table_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5f << "0.5";
        QTest::newRow("whole") << 1234.0f << "1234";
        // Seven significant digits are kept: 12345678 rounds to 1.234568 times ten to the seventh.
        QTest::newRow("eight digits") << 12345678.0f << "1.234568E+07";
        QTest::newRow("small") << 0.00001f << "1E-05";
        QTest::newRow("third") << (1.0f / 3.0f) << "0.3333333";
        QTest::newRow("negative") << -2.5f << "-2.5";
        QTest::newRow("negative whole") << -1000000.0f << "-1000000";
        QTest::newRow("negative small") << -0.00012f << "-0.00012";
        QTest::newRow("negative exponent") << -0.000012f << "-1.2E-05";
        QTest::newRow("zero") << 0.0f << "0";
        QTest::newRow("negative zero") << -0.0f << "0";
        QTest::newRow("seven digits") << 9999999.0f << "9999999";
        // Floats of this size are 1 apart, so the literal is already 10000000 before number_text
        // sees it.
        QTest::newRow("rounds up to exponent") << 9999999.6f << "1E+07";
        QTest::newRow("1E+07") << 10000000.0f << "1E+07";
        // The lower edge of plain notation: 0.0001 is still written out, while 0.00009 in the next
        // row takes an exponent.
        QTest::newRow("0.0001 stays plain") << 0.0001f << "0.0001";
        QTest::newRow("below 1E-04") << 0.00009f << "9E-05";
        QTest::newRow("fraction of a big number") << 123456.7f << "123456.7";
        QTest::newRow("tenth") << 0.1f << "0.1";
        QTest::newRow("frequency") << 25755.0f << "25755";
        QTest::newRow("big exponent") << 3.0e38f << "3E+38";
        QTest::newRow("tiny exponent") << 1.5e-38f << "1.5E-38";
        QTest::newRow("readout microseconds") << -1000000.0f << "-1000000";
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << "Inf";
    }

    void table()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(dso::number_text(value)), text);
    }

private slots:
    void floats_data() { table_data(); }
    void floats() { table(); }

    void floats_under_comma_locale_data() { table_data(); }
    void floats_under_comma_locale()
    {
        // setlocale returns null and leaves the locale alone when the name is unknown, and QSKIP
        // then leaves the slot.
        const char* got = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        if (!got)
            QSKIP("the de_DE.UTF-8 locale is not installed (./dev deps generates it)");
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        QCOMPARE(probe, "0,5");  // the locale really writes a comma
        // A failed comparison inside table() returns from table() only, so the locale is still
        // reset below.
        table();
        std::setlocale(LC_NUMERIC, "C");
    }

    // The same rule for a double: a float's text is its double's, and a double beyond the
    // float range keeps its exponent form where a float would be Inf.
    void doubles_data() { table_data(); }
    void doubles()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        // Widening keeps the float's error, 0.1f becoming 0.10000000149..., and rounding to seven
        // digits still has to give 0.1.
        QCOMPARE(QString::fromStdString(dso::number_text(double(value))), text);
    }

    void doubles_beyond_float()
    {
        QCOMPARE(QString::fromStdString(dso::number_text(4e42)), QStringLiteral("4E+42"));
        // Rounds to 2.000000 at seven digits, and the trailing zeros and the point are then
        // dropped.
        QCOMPARE(QString::fromStdString(dso::number_text(-2.0000004e46)), QStringLiteral("-2E+46"));
        QCOMPARE(QString::fromStdString(dso::number_text(1.2345678e300)), QStringLiteral("1.234568E+300"));
        QCOMPARE(QString::fromStdString(dso::number_text(3e-300)), QStringLiteral("3E-300"));
        QCOMPARE(QString::fromStdString(dso::number_text(0.1)), QStringLiteral("0.1"));
    }

    void integers_data()
    {
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("count") << 800 << "800";
        QTest::newRow("negative") << -1 << "-1";
        // Ten digits in full: integers are neither rounded to seven digits nor given an exponent.
        QTest::newRow("max") << std::numeric_limits<qint32>::max() << "2147483647";
        QTest::newRow("min") << std::numeric_limits<qint32>::min() << "-2147483648";
    }
    void integers()
    {
        QFETCH(qint32, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(dso::number_text(value)), text);
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        QCOMPARE(QString::fromStdString(dso::number_text(value)), text);
        std::setlocale(LC_NUMERIC, "C");
    }

    // The status panel's frequencies: a value of 0 of either sign reads "0000.00", every other
    // number its text, fractions and negatives included.
    void frequencies()
    {
        QCOMPARE(dso::frequency_text(0.0f), std::string("0000.00"));
        QCOMPARE(dso::frequency_text(-0.0f), std::string("0000.00"));
        QCOMPARE(dso::frequency_text(1234.0f), std::string("1234"));
        QCOMPARE(dso::frequency_text(12.5f), std::string("12.5"));
        QCOMPARE(dso::frequency_text(-3.0f), std::string("-3"));
        // Tiny but not zero, so it must not fall into the "0000.00" case.
        QCOMPARE(dso::frequency_text(1e-30f), dso::number_text(1e-30f));
    }

    void record_starts_zero_filled()
    {
        const dso::scope_state s{};
        QCOMPARE(s.zoom, 0);
        QCOMPARE(s.trace_end, 0);
        QVERIFY(s.signal_unit.empty() && s.sample_unit.empty());
        for (float v : s.sample_buf)
            QCOMPARE(v, 0.0f);
        for (auto h : s.head_buf)
            QCOMPARE(h, 0);
        // Checked while compiling, so a field that changes width stops the build rather than
        // failing a run.
        static_assert(sizeof(s.zoom) == 2 && sizeof(s.trace_end) == 2 && sizeof(s.rece_state) == 2);
        static_assert(sizeof(s.write_pos) == 4 && sizeof(s.rece_count) == 4 && sizeof(s.signal_freq) == 4);
        static_assert(std::tuple_size_v<decltype(s.sample_buf)> == 801);
        static_assert(std::tuple_size_v<decltype(s.head_buf)> == 7);
    }
};

// No application object is created; on Unix its constructor would take the locale from the
// environment, and the slots count on starting in "C".
QTEST_APPLESS_MAIN(tst_number_text)
#include "tst_number_text.moc"
