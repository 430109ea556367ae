// SPDX-License-Identifier: MIT
// The waveform file as bytes, without files or windows: what a save writes, how items are read,
// and what a load takes from a file, whole or in pieces of any size.
#include "comma_locale.h"
#include "number_text.h"
#include "receive_log.h"
#include "wave_cases.h"
#include "wave_file.h"

#include <QtTest>

using wave_cases::busy_state;
using wave_cases::header;
using wave_cases::many_values;
using wave_cases::state_diff;
using wave_cases::worked_example;

// Needed so that broken_files_data can keep a dso::wave_fault in a table column and QFETCH can
// take it out again.
Q_DECLARE_METATYPE(dso::wave_fault)

namespace {

// Gives a status as a word, so that a failed comparison reads plainly and the tables can spell the
// expected outcome. Texts read by item_reader get single quotes around them, so a text that
// happens to say end cannot pass for the status.
QString reader_status(dso::wave_item::status st)
{
    switch (st) {
    case dso::wave_item::status::ok:
        return QStringLiteral("ok");
    case dso::wave_item::status::end_of_data:
        return QStringLiteral("end");
    case dso::wave_item::status::not_number:
        return QStringLiteral("not_number");
    case dso::wave_item::status::out_of_range:
        return QStringLiteral("out_of_range");
    case dso::wave_item::status::open_quote:
        return QStringLiteral("open_quote");
    case dso::wave_item::status::too_long:
        return QStringLiteral("too_long");
    }
    // Reached only when st holds none of the listed values; the empty string then matches no row.
    return {};
}

// Borrows the array's bytes, so the array must outlive the view; a temporary lasts until the end
// of the call it is passed to. Taking the size from the array keeps zero bytes inside the data,
// which one of the good files has.
std::string_view view(const QByteArray& b)
{
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

// Two verdicts agree in every field, or the first field in which they differ.
QString verdict_diff(const dso::wave_load& a, const dso::wave_load& b)
{
    // Settled first, because the rest looks either at both errors or at both data parts, never at
    // one of each.
    if (bool(a) != bool(b))
        return QStringLiteral("one loads, the other does not");
    if (!a) {
        if (a.error.fault != b.error.fault)
            return QStringLiteral("fault %1 vs %2").arg(int(a.error.fault)).arg(int(b.error.fault));
        if (a.error.line != b.error.line)
            return QStringLiteral("line %1 vs %2").arg(a.error.line).arg(b.error.line);
        // The fault and its line can agree while the reader blames different items, so the item is
        // compared as well.
        if (a.error.item != b.error.item)
            return QStringLiteral("item");
        return {};
    }
    // Both sides loaded if control gets here, so both data parts may be dereferenced.
    const dso::wave_data& x = *a.data;
    const dso::wave_data& y = *b.data;
    if (!(x.signal_freq == y.signal_freq && x.sample_freq == y.sample_freq))
        return QStringLiteral("frequencies");
    if (x.signal_unit != y.signal_unit || x.sample_unit != y.sample_unit)
        return QStringLiteral("units");
    // The total is compared besides the samples: two readers can keep the same last values and
    // still have counted a different number before the terminator.
    if (x.samples != y.samples || x.total_samples != y.total_samples)
        return QStringLiteral("samples");
    return {};
}

// Builds front, then repeat copies of filler, then back. For example ("1", 200, '0', "") is a 1
// with 200 zeros, a text of 201 characters worth 1e200.
QByteArray long_number(const char* front, int repeat, char filler, const char* back)
{
    return QByteArray(front) + QByteArray(repeat, filler) + back;
}

} // namespace

// Most tests come in pairs: the slot ending in _data fills a table, and Qt Test runs the slot of
// the same name once per row. QFETCH finds a column by name and type, so a column renamed or
// retyped in one of the two must be changed in the other.
class tst_wave_file : public QObject {
    Q_OBJECT

private slots:
    // The file column holds the expected bytes written out in full, not built from the other
    // columns, so a change of blanks, line ends or number format shows up here.
    void saved_bytes_data()
    {
        QTest::addColumn<float>("signal_freq");
        QTest::addColumn<QByteArray>("signal_unit");
        QTest::addColumn<float>("sample_freq");
        QTest::addColumn<QByteArray>("sample_unit");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("worked example") << 50.0f << QByteArray("Hz") << 5.0f << QByteArray("KHz")
                                        << QByteArray("128 130 127 125 ")
                                        << QByteArray(" 50 \r\nHz\r\n 5 \r\nKHz\r\n128 130 127 125 \r\n800\r\n");
        QTest::newRow("start-up, nothing received") << 0.0f << QByteArray("Hz") << 0.0f << QByteArray("Hz")
                                                    << QByteArray() << QByteArray(" 0 \r\nHz\r\n 0 \r\nHz\r\n\r\n800\r\n");
        QTest::newRow("after clear") << 25755.0f << QByteArray("MHz") << 1.0f << QByteArray("Hz") << QByteArray(" 7 ")
                                     << QByteArray(" 25755 \r\nMHz\r\n 1 \r\nHz\r\n 7 \r\n800\r\n");
        // A minus sign takes the place of the leading blank. 12345678 comes out with seven
        // significant digits and an exponent, 1.234568E+07.
        QTest::newRow("negative and exponent forms")
            << -2.5f << QByteArray("Hz") << 12345678.0f << QByteArray("KHz") << QByteArray("1 ")
            << QByteArray("-2.5 \r\nHz\r\n 1.234568E+07 \r\nKHz\r\n1 \r\n800\r\n");
        // Negative zero is written without its sign, exactly like plain zero.
        QTest::newRow("small and negative zero") << 0.00001f << QByteArray("Hz") << -0.0f << QByteArray("Hz")
                                                 << QByteArray("0 ")
                                                 << QByteArray(" 1E-05 \r\nHz\r\n 0 \r\nHz\r\n0 \r\n800\r\n");
        // The log is copied as it stands, so a line break typed into it puts an extra line in the
        // file.
        QTest::newRow("non-ASCII unit and a typed line break")
            << 0.5f << QByteArray("千赫") << 3.0f << QByteArray("Hz") << QByteArray("1 2\r\n注释 3 ")
            << QByteArray(" 0.5 \r\n千赫\r\n 3 \r\nHz\r\n1 2\r\n注释 3 \r\n800\r\n");
    }
    void saved_bytes()
    {
        QFETCH(float, signal_freq);
        QFETCH(QByteArray, signal_unit);
        QFETCH(float, sample_freq);
        QFETCH(QByteArray, sample_unit);
        QFETCH(QByteArray, log);
        QFETCH(QByteArray, file);
        // Starts from a state with other fields in use, then sets just the four that the save
        // shows; anything else leaking into the file would break the comparison.
        dso::scope_state s = busy_state();
        s.signal_freq = signal_freq;
        s.signal_unit = signal_unit.toStdString();
        s.sample_freq = sample_freq;
        s.sample_unit = sample_unit.toStdString();
        dso::receive_log l;
        l.assign(log.toStdString());
        const std::string bytes = dso::wave_file_bytes(s, l);
        QCOMPARE(QByteArray::fromStdString(bytes), file);
        // A streamed save writes the head, the log, then the tail: the same bytes.
        QCOMPARE(QByteArray::fromStdString(dso::wave_file_head(s)) + log + QByteArray(dso::wave_file_tail.data()), file);
    }

    // The count by line: 6 bytes for the signal frequency, 4 for Hz, 5 for the sample frequency, 5
    // for KHz, 16 for the four values with their blanks, 2 for the line end after them and 5 for
    // the 800 line, 43 together. The values go in one at a time here, so their text is made by the
    // log and not handed over ready as in saved_bytes.
    void worked_example_is_43_bytes()
    {
        dso::scope_state s{};
        s.signal_freq = 50;
        s.signal_unit = "Hz";
        s.sample_freq = 5;
        s.sample_unit = "KHz";
        dso::receive_log l;
        for (const std::uint8_t v : {std::uint8_t(128), std::uint8_t(130), std::uint8_t(127), std::uint8_t(125)})
            l.append_value(v);
        const std::string bytes = dso::wave_file_bytes(s, l);
        QCOMPARE(bytes.size(), std::size_t(43));
        QCOMPARE(QByteArray::fromStdString(bytes), worked_example);
    }

    // Each op reads one item: n a number, t a text; the results and the line the reader ends on.
    void item_reader_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("ops");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("end_line");
        QTest::newRow("blank-separated") << QByteArray("128 130 127 125 \r\n") << "nnnnn"
                                         << QStringList{"128", "130", "127", "125", "end"} << 2;
        // Nothing between two commas is an item of its own, and read as a number it gives 0.
        QTest::newRow("commas, one empty") << QByteArray("1,2,,3\r\n") << "nnnn" << QStringList{"1", "2", "0", "3"} << 2;
        // The blanks and the comma after the 1 form one separator; taken separately they would
        // make an empty item, and the second read would give 0.
        QTest::newRow("blank and comma consumed together") << QByteArray("1 , 2") << "nn" << QStringList{"1", "2"} << 1;
        QTest::newRow("empty lines") << QByteArray("\r\n \r\nx") << "ntt" << QStringList{"0", "''", "'x'"} << 3;
        QTest::newRow("text keeps inner, drops outer blanks") << QByteArray("  K Hz  \r\nv") << "tt"
                                                              << QStringList{"'K Hz'", "'v'"} << 2;
        QTest::newRow("blanks inside a text kept as they are") << QByteArray("K\t Hz\t \r\n") << "t"
                                                               << QStringList{"'K\t Hz'"} << 2;
        QTest::newRow("text to the comma") << QByteArray("Hz,KHz\r\n") << "tt" << QStringList{"'Hz'", "'KHz'"} << 2;
        QTest::newRow("quoted text") << QByteArray("\"a, b\" , c\r\n") << "tt" << QStringList{"'a, b'", "'c'"} << 2;
        // The data runs out after a line end inside the quotes, yet the line reported is 1, where
        // the quote opened.
        QTest::newRow("quote never closed") << QByteArray("\"abc\r\n") << "t" << QStringList{"open_quote"} << 1;
        QTest::newRow("line ends inside quotes count") << QByteArray("\"a\r\nb\nc\"\r\n5") << "tn"
                                                       << QStringList{"'a\r\nb\nc'", "5"} << 4;
        QTest::newRow("CR just before the closing quote") << QByteArray("\"a\r\"\r\n5") << "tn"
                                                          << QStringList{"'a\r'", "5"} << 3;
        QTest::newRow("lone LF") << QByteArray("1\n2\nabc\n") << "nntn" << QStringList{"1", "2", "'abc'", "end"} << 4;
        QTest::newRow("lone CR") << QByteArray("1\r2\rabc\r") << "nntn" << QStringList{"1", "2", "'abc'", "end"} << 4;
        QTest::newRow("CR then CR LF: two line ends") << QByteArray("1\r\r\n2") << "nnn" << QStringList{"1", "0", "2"} << 3;
        QTest::newRow("tab is a blank") << QByteArray("1\t2\t\r\n") << "nn" << QStringList{"1", "2"} << 2;
        // The blanks are consumed along with the 5, so the next read already finds the end.
        // Reading again at the end is allowed and gives the same answer, for a text as for a
        // number.
        QTest::newRow("blanks then the end") << QByteArray("5   ") << "nnt" << QStringList{"5", "end", "end"} << 1;
        // The item is everything up to the blank, so it fails as a whole; the reader does not
        // settle for the leading 12.
        QTest::newRow("number runs to a blank") << QByteArray("12ab cd") << "n" << QStringList{"not_number"} << 1;
        QTest::newRow("number too large") << QByteArray("4e38") << "n" << QStringList{"out_of_range"} << 1;
        QTest::newRow("non-ASCII text") << QByteArray("千赫\r\n") << "t" << QStringList{"'千赫'"} << 2;
        // Derived from the reader's own constant, so the two rows on either side of the limit move
        // with it.
        constexpr auto limit = static_cast<qsizetype>(dso::max_unit_bytes);
        QTest::newRow("unit at the limit") << QByteArray(limit, 'u') + "\r\n" << "t"
                                           << QStringList{"'" + QString(limit, QLatin1Char('u')) + "'"} << 2;
        QTest::newRow("unit past the limit") << QByteArray(limit + 1, 'u') + "\r\n7" << "tn" << QStringList{"too_long"} << 1;
        // Far more blanks than the limit, but no more text follows them, so they are dropped and
        // not counted.
        QTest::newRow("blanks after a unit are no part of it") << "Hz" + QByteArray(10000, ' ') + "\r\n7" << "tn"
                                                               << QStringList{"'Hz'", "7"} << 2;
        // The z makes the blanks before it part of the text, and 5002 bytes are then over the
        // limit.
        QTest::newRow("blanks inside a unit count") << "H" + QByteArray(5000, ' ') + "z\r\n" << "t"
                                                    << QStringList{"too_long"} << 1;
        QTest::newRow("number longer than its kept text")
            << long_number("0.", 300, '0', "25 7") << "nn" << QStringList{"0", "7"} << 1;
    }
    // Plays the ops one by one against a single reader, so every item starts where the one before
    // it left off.
    void item_reader()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, ops);
        QFETCH(QStringList, items);
        QFETCH(int, end_line);
        // Given a name so that the bytes live as long as the reader that works on them.
        const std::string bytes = input.toStdString();
        dso::item_reader r(bytes);
        QStringList got;
        for (QChar op : ops) {
            const auto it = op == QLatin1Char('n') ? r.read_number() : r.read_text();
            if (it.st != dso::wave_item::status::ok)
                got << reader_status(it.st);
            else if (op == QLatin1Char('n'))
                got << QString::fromStdString(dso::number_text(it.number));
            else
                got << QLatin1Char('\'') + QString::fromStdString(it.text) + QLatin1Char('\'');
            // An error ends the reading, so it is the last entry in the expected list and the line
            // compared below is the one the reader stopped on. End of data does not stop the loop,
            // which lets a row read past the end.
            if (it.st != dso::wave_item::status::ok && it.st != dso::wave_item::status::end_of_data)
                break;
        }
        QCOMPARE(got, items);
        QCOMPARE(r.line(), end_line);
    }

    void number_item_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");  // the value by the number-text rule, or the status
        QTest::newRow("plain") << "128" << "128";
        QTest::newRow("plus sign") << "+4" << "4";
        QTest::newRow("negative fraction") << "-3.25" << "-3.25";
        QTest::newRow("point, no fraction") << "5." << "5";
        QTest::newRow("fraction, no digits before") << ".5" << "0.5";
        QTest::newRow("exponent E") << "1.5E+07" << "1.5E+07";
        QTest::newRow("exponent e") << "2.5e-3" << "0.0025";
        // Floats near 800 lie about 0.00006 apart, so 800.0000001 becomes exactly 800.
        QTest::newRow("near 800 rounds to it") << "800.0000001" << "800";
        QTest::newRow("largest float") << "3.4028235e38" << "3.402823E+38";
        // The last digit decides: the text lies more than halfway from the largest float to the
        // next power of two, while the row above still rounds down to the largest float.
        QTest::newRow("past the largest float") << "3.4028236e38" << "out_of_range";
        QTest::newRow("negative past the range") << "-1e39" << "out_of_range";
        // The exponent itself is too long for an integer type, yet the answer must be a range
        // error and not a wrapped exponent.
        QTest::newRow("huge exponent") << "1e99999999999999999999" << "out_of_range";
        // Too small is not an error, unlike too large: the item is accepted and reads as zero.
        QTest::newRow("too small reads 0") << "1e-50" << "0";
        QTest::newRow("far too small reads 0") << "-1e-99999999999999999999" << "0";
        QTest::newRow("subnormal kept") << "1e-40" << "9.999946E-41";
        QTest::newRow("lone point") << "." << "not_number";
        QTest::newRow("lone sign") << "-" << "not_number";
        QTest::newRow("exponent alone") << "e5" << "not_number";
        QTest::newRow("two points") << "1.2.3" << "not_number";
        QTest::newRow("two signs") << "+-1" << "not_number";
        // Here the parser gets the text as one item. In a file the comma would separate, and the
        // same bytes would be read as 0 and then 5.
        QTest::newRow("decimal comma") << "0,5" << "not_number";
        QTest::newRow("nan") << "nan" << "not_number";
        // Looks like a 1 but is several bytes of UTF-8; only ASCII digits count.
        QTest::newRow("full-width digit") << "１" << "not_number";
    }
    void number_item()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        // No row expects -7, so a parser that reports ok without storing a value is caught.
        float v = -7.0f;
        const auto st = dso::parse_number_item(text.toStdString(), v);
        QCOMPARE(st == dso::wave_item::status::ok ? QString::fromStdString(dso::number_text(v)) : reader_status(st),
                 result);
    }

    // A number item too long to keep whole streams past the reader, which keeps only what decides
    // its value: it must read as the same text parsed whole.
    void long_number_items_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("leading zeros") << long_number("", 500, '0', "128");
        QTest::newRow("negative, leading zeros") << long_number("-", 500, '0', "3.5");
        QTest::newRow("trailing zeros") << long_number("1000000000000000000000000000000.", 200, '0', "");
        // The 7 is the 401st digit after the point, and 7e-401 times 1e405 is 70000. Neither power
        // fits a float by itself, so zeros and exponent have to be added up before the value is
        // formed.
        QTest::newRow("fraction zeros then a digit") << long_number("0.", 400, '0', "7e405");
        QTest::newRow("many significant digits") << long_number("3.", 300, '3', "");
        QTest::newRow("just above a halfway point") << long_number("16777217", 300, '0', "1");
        QTest::newRow("exactly a halfway point") << long_number("16777217", 300, '0', "");
        // 301 digits, nearly 4e300, scaled by 1e-262 give nearly 4e38, past the largest float.
        // Digits that are not kept must still count towards the size.
        QTest::newRow("dropped digits past the float's range") << long_number("3", 300, '9', "e-262");
        QTest::newRow("too large") << long_number("1", 200, '0', "");
        QTest::newRow("too small") << long_number("0.", 200, '0', "1");
        // The zeros are in the exponent, so its last digits decide: the value is 5e-12.
        QTest::newRow("long exponent") << long_number("5e-", 300, '0', "12");
        QTest::newRow("all zeros") << long_number("-0.", 300, '0', "");
        // The text is a good number up to its very last byte, long after the kept part is full.
        QTest::newRow("junk at the end") << long_number("1", 300, '0', "x");
        QTest::newRow("second point") << long_number("1.", 300, '0', ".5");
        QTest::newRow("exponent without digits") << long_number("1", 300, '0', "e+");
        QTest::newRow("sign only, then zeros") << long_number("+.", 300, '0', "");
        QTest::newRow("no digits at all") << long_number("+.", 300, 'e', "");
    }
    void long_number_items()
    {
        QFETCH(QByteArray, text);
        float whole = -7.0f;
        // The verdict on the whole text is the yardstick; the scanner below has to reach the same
        // status and the same value.
        const auto whole_st = dso::parse_number_item(view(text), whole);
        // Fed in pieces of several sizes, as reads of a file would cut it.
        for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(129), std::size_t(1 << 20)}) {
            // A new scanner for each piece size, so nothing carries over from the previous one.
            dso::item_scanner scan;
            scan.start(dso::item_scanner::step::number);
            std::string_view rest = view(text);
            bool complete = false;
            while (!rest.empty() && !complete) {
                std::string_view part = rest.substr(0, piece);
                rest.remove_prefix(part.size());
                complete = scan.feed(part);
            }
            // None of these texts ends in a separator, so an item still open when the bytes run
            // out has to be closed by finish before the result is read.
            if (!complete)
                scan.finish();
            const dso::wave_item& it = scan.result();
            QCOMPARE(reader_status(it.st), reader_status(whole_st));
            // Compared as bits because QCOMPARE on floats allows a small difference and takes -0
            // for 0; the row of zeros with a minus sign needs the exact form.
            if (it.st == dso::wave_item::status::ok)
                QCOMPARE(std::bit_cast<std::uint32_t>(it.number), std::bit_cast<std::uint32_t>(whole));
            QCOMPARE(it.text.size(), std::size_t(128));  // only the start is kept, for a message
        }
    }

    // Files through the load, into a state in the middle of a run.
    void good_files_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<float>("signal_freq");
        QTest::addColumn<QByteArray>("signal_unit");
        QTest::addColumn<float>("sample_freq");
        QTest::addColumn<QByteArray>("sample_unit");
        QTest::addColumn<QVector<float>>("values");  // what lands in slots 0..k-1
        QTest::addColumn<qulonglong>("total");       // the values before the terminator
        // Fills in the header that most rows share. A total of 0 stands for the number of values
        // listed, so a row gives a total only when the file holds more values than the 800 that
        // are kept.
        auto row = [](const char* name, const QByteArray& file, QVector<float> values, qulonglong total = 0) {
            if (total == 0)
                total = static_cast<qulonglong>(values.size());
            QTest::newRow(name) << file << 50.0f << QByteArray("Hz") << 5.0f << QByteArray("KHz") << values << total;
        };
        // Value i is i modulo 256, so for n = 801 the list runs from 1 to 800 % 256 = 32.
        auto last_800 = [](int n) {
            QVector<float> v;
            for (int i = n - 800; i < n; ++i)
                v << static_cast<float>(i % 256);
            return v;
        };
        row("worked example", worked_example, {128, 130, 127, 125});
        row("800 values", many_values(800, "800\r\n"), last_800(800));
        row("801 values: the last 800", many_values(801, "800\r\n"), last_800(801), 801);
        row("35 s of the demo: the last 800", many_values(124075, "800\r\n"), last_800(124075), 124075);
        row("1600 values, the ring turned twice", many_values(1600, "800\r\n"), last_800(1600), 1600);
        // The empty line is an empty item and reads as 0, so the load gets one value, not none.
        row("empty line 5", header("\r\n800\r\n"), {0});
        row("the blank left by clear", header(" \r\n800\r\n"), {0});
        // Blanks in front of an item are skipped and add no value, unlike a line of blanks alone.
        row("clear, then samples", header("  1 2 \r\n800\r\n"), {1, 2});
        row("terminator as a number", header("1 \r\n 800 \r\n"), {1});
        row("terminator 800.0", header("1 \r\n800.0\r\n"), {1});
        // The terminator is recognised by its value, not its spelling, and the end of the data
        // closes it as well as a line end would.
        row("terminator 8E2 without line end", header("1 \r\n8E2"), {1});
        // An 800 among the values ends the list just the same; 3, 4 and the real last line are not
        // read.
        row("800 inside line 5 ends the list", header("1 2 800 3 4 \r\n800\r\n"), {1, 2});
        // The length 18 is given because the junk holds a zero byte, at which a plain C string
        // would stop.
        row("after the terminator nothing is read",
            header("1 2 \r\n800\r\n") + QByteArray("\xff\x00junk 1e99 abc\r\r\n", 18), {1, 2});
        row("a log of 900 values cut short by 800", header("5 800 ") + many_values(900, "").mid(20), {5});
        row("values of every length, leading zeros, the terminator as 0800",
            header("7 42 255 1234 65535 1234567 12345678 123456789 1234567890 007 0 0800 9\r\n800\r\n"),
            {7, 42, 255, 1234, 65535, 1234567, 12345678, 123456789.0f, 1234567890.0f, 7, 0});
        row("commas", header("1,2,3\r\n800\r\n"), {1, 2, 3});
        row("line breaks", header("1 2\r\n3 4 \r\n5\r\n800\r\n"), {1, 2, 3, 4, 5});
        row("empty items between commas", header("1,,3\r\n800\r\n"), {1, 0, 3});
        // The terminator comes right after the header: no values, a zero in slot 0 and a trace_end
        // of -1.
        row("no line 5 at all", header("800\r\n"), {});
        row("lone LF line ends", QByteArray("50\nHz\n5\nKHz\n1 2\n800\n"), {1, 2});
        row("lone CR line ends", QByteArray("50\rHz\r5\rKHz\r1 2\r800\r"), {1, 2});
        // Two CRs in a row are two line ends with an empty item between them, hence the extra 0
        // compared with the row above.
        row("an empty line between lone CRs", QByteArray("50\rHz\r5\rKHz\r1 2\r\r800\r"), {1, 2, 0});
        row("byte order mark in front", QByteArray("\xEF\xBB\xBF") + worked_example, {128, 130, 127, 125});
        row("quoted unit", QByteArray(" 50 \r\n\"Hz\"\r\n 5 \r\n\"KHz\" \r\n1\r\n800\r\n"), {1});
        row("blanks around the unit", QByteArray(" 50 \r\n  Hz  \r\n 5 \r\nKHz\t\r\n1\r\n800\r\n"), {1});
        row("far apart values", header("1 ") + QByteArray(200000, ' ') + "2 \r\n800\r\n", {1, 2});
        row("a number longer than any kept text", header("1 ") + long_number("", 1000, '0', "2") + " \r\n800\r\n",
            {1, 2});
        QTest::newRow("negative and exponent numbers")
            << QByteArray("-3.5 \r\nHz\r\n 1.5E+07 \r\nMHz\r\n-1 2.5e-3 1E+02 +4 .5 5. 1e-50 \r\n800\r\n") << -3.5f
            << QByteArray("Hz") << 1.5e7f << QByteArray("MHz") << QVector<float>{-1, 0.0025f, 100, 4, 0.5f, 5, 0}
            << qulonglong(7);
        QTest::newRow("non-ASCII units") << QByteArray(" 0.5 \r\n千赫\r\n 2 \r\n兆赫 \r\n9\r\n800\r\n") << 0.5f
                                         << QByteArray("千赫") << 2.0f << QByteArray("兆赫") << QVector<float>{9}
                                         << qulonglong(1);
        // Empty header items are accepted: a frequency reads as 0 and a unit as an empty text. The
        // fifth empty line is the single value 0.
        QTest::newRow("empty header items") << QByteArray("\r\n\r\n\r\n\r\n\r\n800\r\n") << 0.0f << QByteArray() << 0.0f
                                            << QByteArray() << QVector<float>{0} << qulonglong(1);
    }
    void good_files()
    {
        QFETCH(QByteArray, file);
        QFETCH(float, signal_freq);
        QFETCH(QByteArray, signal_unit);
        QFETCH(float, sample_freq);
        QFETCH(QByteArray, sample_unit);
        QFETCH(QVector<float>, values);
        QFETCH(qulonglong, total);

        const dso::wave_load l = dso::parse_wave_file(view(file));
        QVERIFY2(l, qPrintable(QStringLiteral("fault %1 on line %2").arg(int(l.error.fault)).arg(l.error.line)));
        QCOMPARE(l.data->total_samples, total);

        // A state full of recognisable values, so that a field the load should leave alone shows
        // up if it changes.
        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        dso::apply_wave_load(s, *l.data);

        // Built by hand from the old state: the four header fields, the values from slot 0, a zero
        // after them and the new trace_end. The comparison then covers what must change and what
        // must not.
        dso::scope_state expected = before;
        expected.signal_freq = signal_freq;
        expected.signal_unit = signal_unit.toStdString();
        expected.sample_freq = sample_freq;
        expected.sample_unit = sample_unit.toStdString();
        for (qsizetype i = 0; i < values.size(); ++i)
            expected.sample_buf[static_cast<std::size_t>(i)] = values[i];
        // The terminator's slot gets 0 and not 800. With 800 values this is slot 800, so the
        // buffer needs at least 801 slots.
        expected.sample_buf[static_cast<std::size_t>(values.size())] = 0.0f;
        expected.trace_end = static_cast<std::int16_t>(values.size() - 1);
        const QString diff = state_diff(s, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Slots past the zero keep what busy_state put there, 1000 plus the index: after four
        // values slot 4 is 0 and slot 5 still holds 1005. A full ring of 800 is left out.
        if (values.size() < 800)
            QCOMPARE(s.sample_buf[static_cast<std::size_t>(values.size() + 1)],
                     1000.0f + static_cast<float>(values.size() + 1));  // the slot after the terminator's
    }

    void broken_files_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<dso::wave_fault>("fault");
        QTest::addColumn<long long>("line");
        // The same cases feed pieces_agree_with_the_whole_data, so a file added to the list is
        // tested whole here and, if under 10000 bytes, cut up there too.
        for (const auto& b : wave_cases::broken_files())
            QTest::newRow(b.name) << b.file << b.fault << b.line;
    }
    void broken_files()
    {
        QFETCH(QByteArray, file);
        QFETCH(dso::wave_fault, fault);
        QFETCH(long long, line);
        const dso::wave_load l = dso::parse_wave_file(view(file));
        QVERIFY(!l);
        // Compared as integers, so a mismatch prints the two numbers.
        QCOMPARE(int(l.error.fault), int(fault));
        QCOMPARE(l.error.line, line);
    }

    // However the file is cut into pieces, the load gives the verdict of the whole.
    void pieces_agree_with_the_whole_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("worked example") << worked_example;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF 1 \r\nHz\r\n 2 \r\nHz\r\n800");
        // Two bytes of the mark and then a blank: wherever the cut falls, the reader has to treat
        // those two bytes as it does when it sees the whole file at once.
        QTest::newRow("what only starts like a byte order mark") << QByteArray("\xEF\xBB 1 \r\nHz\r\n 2 \r\nHz\r\n800");
        QTest::newRow("terminator at the very end") << header("1 2\r\n800");
        // A piece can end right after 800, so the reader must not take it for the terminator
        // before it has seen what follows.
        QTest::newRow("terminator that is not one") << header("1 2\r\n8001");
        QTest::newRow("lone CR") << QByteArray("50\rHz\r5\rKHz\r1 2\r\r800\r");
        QTest::newRow("broken in line 5") << header("1 2 x \r\n800\r\n");
        QTest::newRow("quoted unit") << QByteArray(" 50 \r\n\"H, z\"\r\n 5 \r\nKHz\r\n1\r\n800\r\n");
        QTest::newRow("line ends in a quoted unit") << QByteArray(" 50 \r\n\"H\r\r\nz\"\r\n 5 \r\nKHz\r\n1\r\n800\r\n");
        QTest::newRow("no terminator after a number") << header("1 2");
        QTest::newRow("1000 values") << many_values(1000, "800\r\n");
        QTest::newRow("long number") << header("1 ") + long_number("2.", 300, '5', " 800");
        QTest::newRow("values of every length")
            << header("7 42 255 1234 65535 1234567 12345678 123456789 1234567890 007 0,5\r\n6\n0800");
        QTest::newRow("a byte past 0xF9 after digits") << header("12\xFA 3 \r\n800\r\n");
        QTest::newRow("blanks inside a unit") << QByteArray(" 50 \r\nH \t z \t\r\n 5 \r\nKHz\r\n800\r\n");
        QTest::newRow("long unit") << " 50 \r\n" + QByteArray(5000, 'z') + "\r\n 5 \r\nKHz\r\n800\r\n";
        for (const auto& b : wave_cases::broken_files())
            if (b.file.size() < 10000)
                QTest::newRow(b.name) << b.file;
    }
    void pieces_agree_with_the_whole()
    {
        QFETCH(QByteArray, file);
        const std::string_view whole = view(file);
        const dso::wave_load w = dso::parse_wave_file(whole);
        // The cuts are offsets in rising order, and each piece runs from the previous cut to the
        // next. Once feed returns false no further piece is given and finish is asked at once,
        // which is how a caller is meant to stop.
        auto in_pieces = [&](const std::vector<std::size_t>& cuts) {
            dso::wave_reader r;
            std::size_t at = 0;
            for (const std::size_t c : cuts) {
                if (!r.feed(whole.substr(at, c - at)))
                    return r.finish();
                at = c;
            }
            r.feed(whole.substr(at));
            return r.finish();
        };
        const std::size_t n = whole.size();
        // Every cut parses the file again, so files over 2000 bytes are cut at roughly 500 places
        // only. The long unit's 5023 bytes give a stride of 10 and 503 cuts.
        const std::size_t stride = n > 2000 ? n / 500 : 1;
        for (std::size_t cut = 0; cut <= n; cut += stride) {
            const QString diff = verdict_diff(in_pieces({cut}), w);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(diff)));
        }
        // Cuts at 0 to n - 1: an empty piece first, then one byte at a time, with the last byte
        // fed after the loop.
        std::vector<std::size_t> every_byte(n);
        for (std::size_t i = 0; i < n; ++i)
            every_byte[i] = i;
        const QString diff = verdict_diff(in_pieces(every_byte), w);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("byte by byte: %1").arg(diff)));
    }

    // Once the verdict is in, the reader asks for nothing more.
    void reader_stops_at_the_verdict()
    {
        dso::wave_reader good;
        QVERIFY(good.feed(view(header("1 2 "))));
        // The blank after 800 completes the terminator, so feed returns false in the middle of
        // this piece and the 4 is not taken.
        QVERIFY(!good.feed(view(QByteArray("3 800 4 "))));
        // Feeding on after the verdict is allowed; it returns false again and leaves the result as
        // it was.
        QVERIFY(!good.feed(view(QByteArray("junk"))));
        const dso::wave_load g = good.finish();
        QVERIFY(g);
        QCOMPARE(g.data->samples, (std::vector<float>{1, 2, 3}));

        dso::wave_reader bad;
        // The blank after x completes a broken item, so an error stops the reader just as the
        // terminator does; the 800 behind it changes nothing.
        QVERIFY(!bad.feed(view(header("1 x 800"))));
        const dso::wave_load b = bad.finish();
        QVERIFY(!b);
        QCOMPARE(int(b.error.fault), int(dso::wave_fault::not_number));
    }

    // A load that does not come straight from a file: the ring of the last 800 values as the
    // reader keeps it, against the same values counted out by hand.
    void long_recording_keeps_the_last_800()
    {
        // 123457 is 154 times 800 plus 257, so the ring is turned many times and stops partway
        // round; samples handed out in slot order instead of age order would fail below.
        std::vector<std::uint8_t> values(123457);
        // A fixed start makes the same values on every run. The multiplication wraps in 32
        // unsigned bits, and the top byte of each step is the value.
        std::uint32_t x = 12345;
        for (auto& v : values) {
            x = x * 1103515245u + 12345u;
            v = static_cast<std::uint8_t>(x >> 24);
        }
        dso::receive_log log;
        log.append_values(values.data(), values.size());
        dso::scope_state s = busy_state();
        const std::string bytes = dso::wave_file_bytes(s, log);
        const dso::wave_load l = dso::parse_wave_file(bytes);
        QVERIFY(l);
        QCOMPARE(l.data->total_samples, std::uint64_t(values.size()));
        dso::apply_wave_load(s, *l.data);
        // The oldest value kept is number 123457 - 800 = 122657, and it must land in slot 0.
        for (std::size_t i = 0; i < 800; ++i)
            QCOMPARE(s.sample_buf[i], static_cast<float>(values[values.size() - 800 + i]));
        QCOMPARE(s.sample_buf[800], 0.0f);
        QCOMPARE(s.trace_end, std::int16_t(799));
    }
};

COMMA_LOCALE_TEST_MAIN(tst_wave_file)
#include "tst_wave_file.moc"
