// SPDX-License-Identifier: MIT
// The line-settings text: what it accepts, what it refuses, and the text made from settings.
#include "line_settings.h"

#include <QtTest>

using namespace dso;

// QTest's data tables carry these enums through Qt's metatype system. The macros stand outside any
// namespace, hence the qualified names, and come before the first addColumn or QFETCH that uses
// the types.
Q_DECLARE_METATYPE(dso::parity_mode)
Q_DECLARE_METATYPE(dso::stop_bit_count)

class tst_line_settings : public QObject {
    Q_OBJECT

private slots:
    // QTest calls the slot with the `_data` suffix first, then runs accepted() once for each row.
    // Values must be streamed in the order and exact type of the columns, and QFETCH finds a
    // column by its name.
    void accepted_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("baud");
        QTest::addColumn<parity_mode>("parity");
        QTest::addColumn<int>("data");
        QTest::addColumn<stop_bit_count>("stop");

        using P = parity_mode;
        using S = stop_bit_count;
        QTest::newRow("start-up, lower case n") << QByteArray("9600,n,8,1") << 9600 << P::none << 8 << S::one;
        QTest::newRow("panel text, upper case N") << QByteArray("9600,N,8,1") << 9600 << P::none << 8 << S::one;
        QTest::newRow("115200,N,7,2") << QByteArray("115200,N,7,2") << 115200 << P::none << 7 << S::two;
        QTest::newRow("43000 as it stands") << QByteArray("43000,N,8,1") << 43000 << P::none << 8 << S::one;
        QTest::newRow("56000 as it stands") << QByteArray("56000,N,8,2") << 56000 << P::none << 8 << S::two;
        // Zeros in front of the baud are dropped, so seven digits still read as 9600. The data
        // bits field is stricter: refused_data() has a row for "08".
        QTest::newRow("leading zeros") << QByteArray("0009600,N,8,1") << 9600 << P::none << 8 << S::one;
        // 2147483647 is the largest 32-bit int. The refused rows hold the next number up.
        QTest::newRow("largest baud") << QByteArray("2147483647,N,8,1") << 2147483647 << P::none << 8 << S::one;
        QTest::newRow("even, lower case") << QByteArray("19200,e,8,1") << 19200 << P::even << 8 << S::one;
        QTest::newRow("odd, upper case") << QByteArray("4800,O,7,1") << 4800 << P::odd << 7 << S::one;
        QTest::newRow("mark") << QByteArray("1200,M,8,1") << 1200 << P::mark << 8 << S::one;
        QTest::newRow("space, lower case") << QByteArray("1200,s,8,1") << 1200 << P::space << 8 << S::one;
        QTest::newRow("1.5 stop bits, 5 data bits") << QByteArray("300,N,5,1.5") << 300 << P::none << 5
                                                    << S::one_and_half;
        QTest::newRow("6 data bits") << QByteArray("600,N,6,1") << 600 << P::none << 6 << S::one;
    }
    void accepted()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, baud);
        QFETCH(parity_mode, parity);
        QFETCH(int, data);
        QFETCH(stop_bit_count, stop);

        // The view gets an explicit length, so the parser sees every byte of the row, not just
        // those before a NUL.
        const auto s = parse_settings(std::string_view(text.constData(), std::size_t(text.size())));
        // QVERIFY leaves the function on failure, so the dereferences below are reached only with
        // a parsed result.
        QVERIFY(s);
        QCOMPARE(s->baud, baud);
        QCOMPARE(s->parity, parity);
        QCOMPARE(s->data_bits, data);
        QCOMPARE(s->stop_bits, stop);
        // The text shown for them reads back as the same settings, the parity letter in upper case.
        const std::string shown = settings_text(*s);
        // The whole result is compared, and since `s` holds a value here, a refusal of the shown
        // text fails too.
        QCOMPARE(parse_settings(shown), s);
        // The comma is looked up in each text separately because the baud can shrink:
        // "0009600,N,8,1" has it at 7, but its shown form "9600,N,8,1" at 4.
        QCOMPARE(QChar::fromLatin1(shown[shown.find(',') + 1]), QChar::fromLatin1(text[text.indexOf(',') + 1]).toUpper());
    }

    void text_of_settings()
    {
        // Default-constructed settings must give this very text, so changing a default member
        // value breaks this line.
        QCOMPARE(settings_text(line_settings{}), std::string("9600,N,8,1"));
        QCOMPARE(settings_text({300, parity_mode::space, 5, stop_bit_count::one_and_half}), std::string("300,S,5,1.5"));
        QCOMPARE(settings_text({2147483647, parity_mode::mark, 7, stop_bit_count::two}), std::string("2147483647,M,7,2"));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("commas only") << QByteArray(",,,");
        QTest::newRow("three fields") << QByteArray("9600,N,8");
        QTest::newRow("five fields") << QByteArray("9600,N,8,1,1");
        // The last comma opens a fifth, empty field, so four good fields in front do not save the
        // text.
        QTest::newRow("trailing comma") << QByteArray("9600,N,8,1,");
        QTest::newRow("baud zero") << QByteArray("0,N,8,1");
        QTest::newRow("baud negative") << QByteArray("-9600,N,8,1");
        QTest::newRow("baud with a plus") << QByteArray("+9600,N,8,1");
        QTest::newRow("baud not a number") << QByteArray("fast,N,8,1");
        QTest::newRow("baud with a unit") << QByteArray("9600bd,N,8,1");
        QTest::newRow("baud too large") << QByteArray("2147483648,N,8,1");
        QTest::newRow("baud too long") << QByteArray("99999999999,N,8,1");
        // The comma is always the separator, so a decimal comma splits the baud and makes five
        // fields.
        QTest::newRow("baud with a decimal comma") << QByteArray("9600,5,N,8,1");
        QTest::newRow("baud full-width digits") << QByteArray("\xef\xbc\x99\xef\xbc\x96\xef\xbc\x90\xef\xbc\x90,N,8,1");
        QTest::newRow("parity unknown") << QByteArray("9600,X,8,1");
        QTest::newRow("parity word") << QByteArray("9600,NONE,8,1");
        QTest::newRow("parity empty") << QByteArray("9600,,8,1");
        QTest::newRow("parity full-width N") << QByteArray("9600,\xef\xbc\xae,8,1");
        QTest::newRow("data bits 9") << QByteArray("9600,N,9,1");
        QTest::newRow("data bits 4") << QByteArray("9600,N,4,1");
        QTest::newRow("data bits 08") << QByteArray("9600,N,08,1");
        QTest::newRow("stop bits 3") << QByteArray("9600,N,8,3");
        QTest::newRow("stop bits 1,5 with a comma") << QByteArray("9600,N,8,1,5");
        QTest::newRow("stop bits 1.0") << QByteArray("9600,N,8,1.0");
        QTest::newRow("blanks") << QByteArray("9600, N, 8, 1");
        QTest::newRow("trailing blank") << QByteArray("9600,N,8,1 ");
        // The length 11 is the ten visible characters plus the NUL. Without it, QByteArray would
        // stop at the NUL and hold "9600,N,8,1", which is accepted.
        QTest::newRow("embedded NUL") << QByteArray("9600,N,8,1\0", 11);
    }
    void refused()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!parse_settings(std::string_view(text.constData(), std::size_t(text.size()))));
    }
};

// Runs the tests without creating an application object. The class is declared in a .cpp file, so
// moc's output has to be included after it.
QTEST_APPLESS_MAIN(tst_line_settings)
#include "tst_line_settings.moc"
