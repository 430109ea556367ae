// SPDX-License-Identifier: MIT
// The waveform text file without any dialog: the bytes a save writes, the item reader, loads of
// real files (good and broken), and saves that fail without harming the file already there.
#include "files_support.h"
#include "number_text.h"
#include "receive_log.h"
#include "wave_file.h"
#include "wave_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using files_test::busy_state;
using files_test::header;
using files_test::entries;
using files_test::read_all;
using files_test::state_diff;
using files_test::write_all;

namespace {

// Gives the words that the tables use for a failed read, so a row can hold either a value or a
// status in one text column. The switch has no default, which lets a compiler point out a status
// added later; the empty return is reached only by a value outside the enum.
QString reader_status(dso::item_reader::status st)
{
    switch (st) {
    case dso::item_reader::status::ok:
        return QStringLiteral("ok");
    case dso::item_reader::status::end_of_data:
        return QStringLiteral("end");
    case dso::item_reader::status::not_number:
        return QStringLiteral("not_number");
    case dso::item_reader::status::out_of_range:
        return QStringLiteral("out_of_range");
    case dso::item_reader::status::open_quote:
        return QStringLiteral("open_quote");
    }
    return {};
}

// Lowers the largest file this process may write, the one write failure that root meets too.
class file_size_limit {
public:
    // SIGXFSZ would end the process by default, so it is ignored before the limit drops. Only the
    // soft limit changes; the hard one stays, so the destructor can raise the soft limit again
    // without special rights. The limit covers every file the process writes, so keep the object's
    // life short.
    explicit file_size_limit(rlim_t bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    // Undoes the constructor in reverse: the old limit returns while the signal is still ignored,
    // then the old handler.
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

// Byte for byte: " 50 ", "Hz", " 5 ", "KHz", the log, "800", each line ended by CR LF.
const QByteArray worked_example = QByteArray::fromHex("203530200D0A"
                                                      "487A0D0A"
                                                      "2035200D0A"
                                                      "4B487A0D0A"
                                                      "31323820313330203132372031323520" "0D0A"
                                                      "3830300D0A");

} // namespace

// Each test with a partner ending in _data runs once per row of the table that the partner fills.
class tst_wave_file : public QObject {
    Q_OBJECT

private slots:
    void saved_bytes_data()
    {
        QTest::addColumn<float>("signal_freq");
        QTest::addColumn<QByteArray>("signal_unit");
        QTest::addColumn<float>("sample_freq");
        QTest::addColumn<QByteArray>("sample_unit");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QByteArray>("file");
        // A number that is not negative is written with a blank in the place of its sign and
        // another after it, so 50 becomes " 50 ". The log goes out unchanged, including its last
        // blank, and a line holding 800 closes the file.
        QTest::newRow("worked example") << 50.0f << QByteArray("Hz") << 5.0f << QByteArray("KHz")
                                        << QByteArray("128 130 127 125 ")
                                        << QByteArray(" 50 \r\nHz\r\n 5 \r\nKHz\r\n128 130 127 125 \r\n800\r\n");
        QTest::newRow("start-up, nothing received") << 0.0f << QByteArray("Hz") << 0.0f << QByteArray("Hz")
                                                    << QByteArray() << QByteArray(" 0 \r\nHz\r\n 0 \r\nHz\r\n\r\n800\r\n");
        QTest::newRow("after clear") << 25755.0f << QByteArray("MHz") << 1.0f << QByteArray("Hz") << QByteArray(" 7 ")
                                     << QByteArray(" 25755 \r\nMHz\r\n 1 \r\nHz\r\n 7 \r\n800\r\n");
        // The minus takes the place of the leading blank. 12345678 is cut to seven significant
        // digits, which gives 1.234568E+07.
        QTest::newRow("negative and exponent forms")
            << -2.5f << QByteArray("Hz") << 12345678.0f << QByteArray("KHz") << QByteArray("1 ")
            << QByteArray("-2.5 \r\nHz\r\n 1.234568E+07 \r\nKHz\r\n1 \r\n800\r\n");
        // Negative zero is written like plain zero, with the leading blank and no minus.
        QTest::newRow("small and negative zero") << 0.00001f << QByteArray("Hz") << -0.0f << QByteArray("Hz")
                                                 << QByteArray("0 ")
                                                 << QByteArray(" 1E-05 \r\nHz\r\n 0 \r\nHz\r\n0 \r\n800\r\n");
        // A line break inside the log passes through, so the log may take up several lines of the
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
        // Starts from a state full of other values and replaces only the four header fields, so
        // anything else that found its way into the file would show in the comparison.
        dso::scope_state s = busy_state();
        s.signal_freq = signal_freq;
        s.signal_unit = signal_unit.toStdString();
        s.sample_freq = sample_freq;
        s.sample_unit = sample_unit.toStdString();
        dso::receive_log l;
        l.assign(log.toStdString());
        const std::string bytes = dso::wave_file_bytes(s, l);
        QCOMPARE(QByteArray::fromStdString(bytes), file);
    }

    // The count by line, CR LF included: 6 + 4 + 5 + 5 + 18 + 5 = 43. Here the log is built value
    // by value with append_value(), so its spacing is checked as well.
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
        // Two commas in a row enclose an empty item, which reads as the number 0. Blanks around
        // one comma, as in the next row, add no item.
        QTest::newRow("commas, one empty") << QByteArray("1,2,,3\r\n") << "nnnn" << QStringList{"1", "2", "0", "3"} << 2;
        QTest::newRow("blank and comma consumed together") << QByteArray("1 , 2") << "nn" << QStringList{"1", "2"} << 1;
        // An empty line is an item as well: 0 when read as a number, an empty text when read as a
        // text.
        QTest::newRow("empty lines") << QByteArray("\r\n \r\nx") << "ntt" << QStringList{"0", "''", "'x'"} << 3;
        QTest::newRow("text keeps inner, drops outer blanks") << QByteArray("  K Hz  \r\nv") << "tt"
                                                              << QStringList{"'K Hz'", "'v'"} << 2;
        QTest::newRow("text to the comma") << QByteArray("Hz,KHz\r\n") << "tt" << QStringList{"'Hz'", "'KHz'"} << 2;
        QTest::newRow("quoted text") << QByteArray("\"a, b\" , c\r\n") << "tt" << QStringList{"'a, b'", "'c'"} << 2;
        QTest::newRow("quote never closed") << QByteArray("\"abc\r\n") << "t" << QStringList{"open_quote"} << 1;
        QTest::newRow("line ends inside quotes count") << QByteArray("\"a\r\nb\nc\"\r\n5") << "tn"
                                                       << QStringList{"'a\r\nb\nc'", "5"} << 4;
        QTest::newRow("lone LF") << QByteArray("1\n2\nabc\n") << "nntn" << QStringList{"1", "2", "'abc'", "end"} << 4;
        QTest::newRow("lone CR") << QByteArray("1\r2\rabc\r") << "nntn" << QStringList{"1", "2", "'abc'", "end"} << 4;
        QTest::newRow("CR then CR LF: two line ends") << QByteArray("1\r\r\n2") << "nnn" << QStringList{"1", "0", "2"} << 3;
        QTest::newRow("tab is a blank") << QByteArray("1\t2\t\r\n") << "nn" << QStringList{"1", "2"} << 2;
        // Reading at the end may be repeated and gives the end status each time, for numbers and
        // texts alike.
        QTest::newRow("blanks then the end") << QByteArray("5   ") << "nnt" << QStringList{"5", "end", "end"} << 1;
        // The item is taken up to the blank and then judged as a whole, so "12ab" is refused and
        // not read as 12.
        QTest::newRow("number runs to a blank") << QByteArray("12ab cd") << "n" << QStringList{"not_number"} << 1;
        QTest::newRow("number too large") << QByteArray("4e38") << "n" << QStringList{"out_of_range"} << 1;
        QTest::newRow("non-ASCII text") << QByteArray("千赫\r\n") << "t" << QStringList{"'千赫'"} << 2;
    }
    void item_reader()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, ops);
        QFETCH(QStringList, items);
        QFETCH(int, end_line);
        const std::string bytes = input.toStdString();
        dso::item_reader r(bytes);
        QStringList got;
        for (QChar op : ops) {
            const auto it = op == QLatin1Char('n') ? r.read_number() : r.read_text();
            if (it.st != dso::item_reader::status::ok)
                got << reader_status(it.st);
            else if (op == QLatin1Char('n'))
                got << QString::fromStdString(dso::number_text(it.number));
            else
                got << QLatin1Char('\'') + QString::fromStdString(it.text) + QLatin1Char('\'');
            // The end of the data does not stop the loop, so that a row can read past it; any
            // other failure does, and the remaining ops are not run.
            if (it.st != dso::item_reader::status::ok && it.st != dso::item_reader::status::end_of_data)
                break;
        }
        QCOMPARE(got, items);
        QCOMPARE(r.line(), end_line);
        // The reader was given the complete input, so it must not report itself starved, even in
        // rows that run into the end.
        QVERIFY(!r.starved());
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
        // Floats near 800 lie about 0.00006 apart, so a difference of 0.0000001 is lost and the
        // value is exactly 800.
        QTest::newRow("near 800 rounds to it") << "800.0000001" << "800";
        QTest::newRow("largest float") << "3.4028235e38" << "3.402823E+38";
        // The largest float is about 3.40282347e38, and text up to about 3.40282357e38 still
        // rounds to it. The row above lies below that border and this one above it, so one more in
        // the last digit turns a value into a refusal.
        QTest::newRow("past the largest float") << "3.4028236e38" << "out_of_range";
        QTest::newRow("negative past the range") << "-1e39" << "out_of_range";
        QTest::newRow("huge exponent") << "1e99999999999999999999" << "out_of_range";
        // Too small is not an error as too large is: the value becomes 0, and in the next row the
        // minus is not shown either.
        QTest::newRow("too small reads 0") << "1e-50" << "0";
        QTest::newRow("far too small reads 0") << "-1e-99999999999999999999" << "0";
        // Below about 1.18e-38 a float has fewer bits left, so 1e-40 is stored as the nearest
        // value it can hold and prints as 9.999946E-41. It must not be flushed to 0.
        QTest::newRow("subnormal kept") << "1e-40" << "9.999946E-41";
        QTest::newRow("lone point") << "." << "not_number";
        QTest::newRow("lone sign") << "-" << "not_number";
        QTest::newRow("exponent alone") << "e5" << "not_number";
        QTest::newRow("two points") << "1.2.3" << "not_number";
        QTest::newRow("two signs") << "+-1" << "not_number";
        // Here the function gets the whole text at once, so the comma is just a wrong character.
        // In a file the item reader would split at it first.
        QTest::newRow("decimal comma") << "0,5" << "not_number";
        QTest::newRow("nan") << "nan" << "not_number";
        QTest::newRow("full-width digit") << "１" << "not_number";
    }
    void number_item()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        // No row expects -7, so a call that reported ok without setting v would be noticed.
        float v = -7.0f;
        const auto st = dso::parse_number_item(text.toStdString(), v);
        QCOMPARE(st == dso::item_reader::status::ok ? QString::fromStdString(dso::number_text(v)) : reader_status(st),
                 result);
    }

    // Real files through the load, into a state in the middle of a run.
    void good_files_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<float>("signal_freq");
        QTest::addColumn<QByteArray>("signal_unit");
        QTest::addColumn<float>("sample_freq");
        QTest::addColumn<QByteArray>("sample_unit");
        QTest::addColumn<QVector<float>>("values");
        // Rows made by this helper all expect the header 50 Hz and 5 KHz and differ only in how
        // the file is written and in its samples. Rows with other header values are added in full.
        auto row = [](const char* name, const QByteArray& file, QVector<float> values) {
            QTest::newRow(name) << file << 50.0f << QByteArray("Hz") << 5.0f << QByteArray("KHz") << values;
        };
        row("worked example", worked_example, {128, 130, 127, 125});
        QVector<float> full;
        for (int i = 0; i < 800; ++i)
            full << static_cast<float>(i % 256);
        // The largest list in the table: samples fill slots 0 to 799, so the closing zero lands in
        // slot 800 and trace_end is 799.
        row("800 values", files_test::many_values(800, "800\r\n"), full);
        row("empty line 5", header("\r\n800\r\n"), {0});
        row("the blank left by clear", header(" \r\n800\r\n"), {0});
        row("clear, then samples", header("  1 2 \r\n800\r\n"), {1, 2});
        // The terminator is known by its value and not by its spelling: blanks around it, 800.0
        // and 8E2 all end the list.
        row("terminator as a number", header("1 \r\n 800 \r\n"), {1});
        row("terminator 800.0", header("1 \r\n800.0\r\n"), {1});
        row("terminator 8E2 without line end", header("1 \r\n8E2"), {1});
        // A sample of 800 cannot be told from the terminator, so the list ends there and 3 and 4
        // are left unread.
        row("800 inside line 5 ends the list", header("1 2 800 3 4 \r\n800\r\n"), {1, 2});
        // The length is given because the bytes hold a zero, at which the constructor would
        // otherwise stop. The junk would be refused as samples; after the terminator it must not
        // matter.
        row("after the terminator nothing is read",
            header("1 2 \r\n800\r\n") + QByteArray("\xff\x00junk 1e99 abc", 15), {1, 2});
        // mid(20) drops the first 20 bytes, the length of the four header lines in the worked
        // example (6 + 4 + 5 + 5), because header() has already put them in front.
        row("a log of 900 values cut short by 800", header("5 800 ") + files_test::many_values(900, "").mid(20),
            {5});
        row("commas", header("1,2,3\r\n800\r\n"), {1, 2, 3});
        row("line breaks", header("1 2\r\n3 4 \r\n5\r\n800\r\n"), {1, 2, 3, 4, 5});
        row("empty items between commas", header("1,,3\r\n800\r\n"), {1, 0, 3});
        row("no line 5 at all", header("800\r\n"), {});
        row("lone LF line ends", QByteArray("50\nHz\n5\nKHz\n1 2\n800\n"), {1, 2});
        row("lone CR line ends", QByteArray("50\rHz\r5\rKHz\r1 2\r800\r"), {1, 2});
        row("byte order mark in front", QByteArray("\xEF\xBB\xBF") + worked_example, {128, 130, 127, 125});
        row("quoted unit", QByteArray(" 50 \r\n\"Hz\"\r\n 5 \r\n\"KHz\" \r\n1\r\n800\r\n"), {1});
        row("blanks around the unit", QByteArray(" 50 \r\n  Hz  \r\n 5 \r\nKHz\t\r\n1\r\n800\r\n"), {1});
        // The run of blanks puts the second sample and the terminator 200000 bytes further on, so
        // a load that looked only at the start of the file could not give both values.
        row("past the first read chunk", header("1 ") + QByteArray(200000, ' ') + "2 \r\n800\r\n", {1, 2});
        QTest::newRow("negative and exponent numbers")
            << QByteArray("-3.5 \r\nHz\r\n 1.5E+07 \r\nMHz\r\n-1 2.5e-3 1E+02 +4 .5 5. 1e-50 \r\n800\r\n") << -3.5f
            << QByteArray("Hz") << 1.5e7f << QByteArray("MHz") << QVector<float>{-1, 0.0025f, 100, 4, 0.5f, 5, 0};
        QTest::newRow("non-ASCII units") << QByteArray(" 0.5 \r\n千赫\r\n 2 \r\n兆赫 \r\n9\r\n800\r\n") << 0.5f
                                         << QByteArray("千赫") << 2.0f << QByteArray("兆赫") << QVector<float>{9};
        // The first four empty lines read as 0, no unit, 0, no unit. The fifth is the sample line
        // and gives a single 0.
        QTest::newRow("empty header items") << QByteArray("\r\n\r\n\r\n\r\n\r\n800\r\n") << 0.0f << QByteArray() << 0.0f
                                            << QByteArray() << QVector<float>{0};
    }
    void good_files()
    {
        QFETCH(QByteArray, file);
        QFETCH(float, signal_freq);
        QFETCH(QByteArray, signal_unit);
        QFETCH(float, sample_freq);
        QFETCH(QByteArray, sample_unit);
        QFETCH(QVector<float>, values);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name outside ASCII, so that the path's encoding is tested along with the contents.
        const QString path = dir.filePath(QStringLiteral("波形.txt"));
        QVERIFY(write_all(path, file));

        QString error;
        const auto data = dso::load_wave_file(path, error);
        QVERIFY2(data, qPrintable(error));
        QVERIFY(error.isEmpty());

        const dso::scope_state before = busy_state();
        dso::scope_state s = before;
        dso::apply_wave_load(s, *data);

        // Built from the same busy state and changed only where a load may write. Comparing the
        // whole state then also catches a field changed by mistake.
        dso::scope_state expected = before;
        expected.signal_freq = signal_freq;
        expected.signal_unit = signal_unit.toStdString();
        expected.sample_freq = sample_freq;
        expected.sample_unit = sample_unit.toStdString();
        for (qsizetype i = 0; i < values.size(); ++i)
            expected.sample_buf[static_cast<std::size_t>(i)] = values[i];
        // One zero follows the samples, and trace_end is the index of the last one. Four values
        // fill slots 0 to 3, slot 4 becomes 0 and trace_end 3; with no values slot 0 becomes 0 and
        // trace_end -1.
        expected.sample_buf[static_cast<std::size_t>(values.size())] = 0.0f;
        expected.trace_end = static_cast<std::int16_t>(values.size() - 1);
        const QString diff = state_diff(s, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // busy_state() leaves 1000 + i in slot i, so after four values slot 5 must still hold
        // 1005: the rest of the buffer is not cleared. A full list of 800 puts its zero in slot
        // 800, and the slot after that is not looked at.
        if (values.size() < 800)
            QCOMPARE(s.sample_buf[static_cast<std::size_t>(values.size() + 1)],
                     1000.0f + static_cast<float>(values.size() + 1));  // the slot after the terminator's
    }

    void broken_files_data() { files_test::add_broken_files(); }
    void broken_files()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("坏 file.txt"));
        QVERIFY(write_all(path, file));
        QString error;
        QVERIFY(!dso::load_wave_file(path, error));
        // The expected message has a %1 where the path belongs; the path holds a blank and a
        // character outside ASCII.
        QCOMPARE(error, message.arg(path));

        // The same bytes are parsed again without the file, to check the line number itself. The
        // size is passed along so that a zero byte does not cut the view short.
        const dso::wave_load l = dso::parse_wave_file(std::string_view(file.constData(), static_cast<std::size_t>(file.size())));
        QVERIFY(!l);
        // The whole file was given, so even one that breaks off early must get a final verdict and
        // not a request for more.
        QVERIFY(!l.need_more);
        QCOMPARE(l.error.line, line);
        if (line > 0)
            QVERIFY(error.contains(QStringLiteral("第 %1 行").arg(line)));
    }

    // Read in pieces, the load never guesses: every prefix either asks for more or gives the
    // verdict of the whole file.
    void prefixes_agree_with_the_whole_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("worked example") << worked_example;
        QTest::newRow("terminator at the very end") << header("1 2\r\n800");
        // The prefix that ends in 800 looks finished, but the next byte makes it 8001. A parser
        // that accepted the prefix would report a good file where the whole has no terminator.
        QTest::newRow("terminator that is not one") << header("1 2\r\n8001");
        // A prefix ending in CR leaves open whether an LF follows, and so whether the next byte
        // belongs to the same line end.
        QTest::newRow("lone CR") << QByteArray("50\rHz\r5\rKHz\r1 2\r\r800\r");
        QTest::newRow("broken in line 5") << header("1 2 x \r\n800\r\n");
        QTest::newRow("quoted unit") << QByteArray(" 50 \r\n\"H, z\"\r\n 5 \r\nKHz\r\n1\r\n800\r\n");
        QTest::newRow("no terminator") << header("1 2");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF 1 \r\nHz\r\n 2 \r\nHz\r\n800");
    }
    void prefixes_agree_with_the_whole()
    {
        QFETCH(QByteArray, file);
        const std::string whole = file.toStdString();
        const dso::wave_load w = dso::parse_wave_file(whole);
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            // The false says that more bytes may follow. Lengths run from 0 to the whole file, so
            // every possible cut is tried, also inside a number, a quoted unit or a line end.
            const dso::wave_load p = dso::parse_wave_prefix(std::string_view(whole).substr(0, n), false);
            if (p.need_more)
                continue;
            QVERIFY2(bool(p) == bool(w), qPrintable(QStringLiteral("prefix of %1 bytes").arg(n)));
            if (w) {
                QCOMPARE(p.data->signal_unit, w.data->signal_unit);
                QCOMPARE(p.data->sample_unit, w.data->sample_unit);
                QCOMPARE(p.data->samples, w.data->samples);
            } else {
                // Compared as int so that QCOMPARE can print both values when they differ.
                QCOMPARE(int(p.error.fault), int(w.error.fault));
                QCOMPARE(p.error.line, w.error.line);
            }
        }
        // With true nothing more can follow, so the parser has to decide. This also catches one
        // that passes the loop by always asking for more.
        QVERIFY(!dso::parse_wave_prefix(whole, true).need_more);
    }

    void save_replaces_the_old_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        // The old file is far longer than the 43 new bytes, so any tail left over from it would
        // show in the comparison.
        QVERIFY(write_all(path, QByteArray(5000, 'x')));
        QString error;
        QVERIFY2(dso::save_wave_file(path, worked_example.toStdString(), error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(read_all(path), worked_example);
        QCOMPARE(entries(dir.path()), QStringList{"rec.txt"});  // no temporary file left behind
    }

    void save_creates_a_readable_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("new.txt"));
        // A fixed mask makes the result independent of the user's own: 022 takes write permission
        // from group and others and leaves them read permission. It is put back before the first
        // check, since a failed check returns from the test at once.
        const mode_t old_mask = umask(022);
        QString error;
        const bool ok = dso::save_wave_file(path, worked_example.toStdString(), error);
        umask(old_mask);
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(read_all(path), worked_example);
        // Others may read a recording, as with any file the user makes; not only its owner.
        QVERIFY(QFile::permissions(path) & QFileDevice::ReadOther);
    }

    void failed_save_keeps_the_old_file_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("old_file");
        QTest::newRow("target is a folder") << "folder" << "已有同名的文件夹。" << false;
        // The %1 stands for the missing folder, not for the file; it is filled in after the save,
        // when that path is known.
        QTest::newRow("folder missing") << "missing" << "文件夹 “%1” 不存在。" << false;
        QTest::newRow("disk full") << "limit" << "写入失败，磁盘可能已满" << true;
        QTest::newRow("read-only folder") << "chmod" << "没有写入权限。" << true;
    }
    void failed_save_keeps_the_old_file()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QFETCH(bool, old_file);
        // Permissions do not hold root back, so as root the save would succeed and the row would
        // fail for no good reason.
        if (how == QLatin1String("chmod") && geteuid() == 0)
            QSKIP("root writes into read-only folders; the file size limit case covers a failing write");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("recordings"));
        // The save gets a folder of its own, so its listing can be compared before and after, and
        // its permissions changed without touching the temporary folder around it.
        QVERIFY(QDir().mkdir(folder));
        QString path = QDir(folder).filePath(QStringLiteral("rec.txt"));
        const QByteArray old_bytes = QByteArray("the recording of yesterday\r\n").repeated(300);
        if (old_file)
            QVERIFY(write_all(path, old_bytes));
        QString missing;
        // A folder takes the file's name and holds a file of its own, so a save that cleared the
        // way by removing the folder would be found out.
        if (how == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
            QVERIFY(write_all(QDir(path).filePath(QStringLiteral("inside")), "keep"));
        } else if (how == QLatin1String("missing")) {
            missing = QDir(folder).filePath(QStringLiteral("nowhere"));
            path = QDir(missing).filePath(QStringLiteral("rec.txt"));
        }
        // Taken once the row's setup is complete, so any later difference comes from the save.
        const QStringList before = entries(folder);
        // 43 bytes times 200 is 8600, well past the limit of 1024, so the write must fail partway.
        const std::string bytes = (worked_example.repeated(200)).toStdString();  // larger than the limit below

        QString error;
        bool saved = true;
        if (how == QLatin1String("limit")) {
            // Lives only for this block, so the old file is read back and any test output written
            // with the normal limit in force again.
            const file_size_limit limit(1024);
            QVERIFY(limit.ok());
            saved = dso::save_wave_file(path, bytes, error);
        } else if (how == QLatin1String("chmod")) {
            // Without write permission no entry can be added to or replaced in the folder. The
            // permission is given back straight after the save, so that the temporary folder can
            // be removed with all it holds.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            saved = dso::save_wave_file(path, bytes, error);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else {
            saved = dso::save_wave_file(path, bytes, error);
        }
        QVERIFY(!saved);
        QVERIFY2(error.startsWith(QStringLiteral("无法保存文件 “%1”：").arg(path)), qPrintable(error));
        reason.replace(QLatin1String("%1"), missing);
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The message must promise that the old file is unchanged exactly when there was one; with
        // a folder in the way or a missing folder the sentence would make no sense.
        QCOMPARE(error.endsWith(QStringLiteral("原文件保持不变。")), old_file);
        QCOMPARE(entries(folder), before);  // nothing new, no temporary file left
        if (old_file)
            QCOMPARE(read_all(path), old_bytes);
        if (how == QLatin1String("folder"))
            QCOMPARE(read_all(QDir(path).filePath(QStringLiteral("inside"))), QByteArray("keep"));
    }

    void unopenable_files()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString error;
        const QString missing = dir.filePath(QStringLiteral("none.txt"));
        // The same error string serves all the calls, so each failed load has to replace the text
        // left by the one before.
        QVERIFY(!dso::load_wave_file(missing, error));
        QCOMPARE(error, QStringLiteral("无法打开文件 “%1”：文件不存在。").arg(missing));
        QVERIFY(!dso::load_wave_file(dir.path(), error));
        QCOMPARE(error, QStringLiteral("无法打开文件 “%1”：这是一个文件夹，不是文件。").arg(dir.path()));
        // The checks above have already run for root too; only the permission case is left out.
        if (geteuid() == 0)
            QSKIP("root reads files without read permission");
        const QString locked = dir.filePath(QStringLiteral("locked.txt"));
        QVERIFY(write_all(locked, worked_example));
        // The file exists and holds a good recording but may only be written by its owner, so the
        // missing read permission is the one thing that can stop the load.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        QVERIFY(!dso::load_wave_file(locked, error));
        QCOMPARE(error, QStringLiteral("无法打开文件 “%1”：没有读取权限。").arg(locked));
    }
};

FILES_TEST_MAIN(tst_wave_file)
#include "tst_wave_file.moc"
