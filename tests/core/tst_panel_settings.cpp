// SPDX-License-Identifier: MIT
// The settings panel's five shown texts read as a port and a settings text, or refused with
// the box and the text that cannot be used.
#include "line_settings.h"
#include "panel_settings.h"

#include <QtTest>

namespace {

// Feeds five box texts to read_panel and checks which of its two results comes back: a port_choice
// with source, port and line settings, or a panel_refusal naming a box and its text. The accepted
// and refused tables share their first five columns through add_text_columns and build their input
// with texts(). Settings are compared as text such as "9600,N,8,1", made by settings_text. The
// last two slots start from a default panel_texts, so they also depend on the start-up texts being
// valid. This enum stands for the expected source in the table rows.
enum class kind { com_port, device, demo };

// The braces fill panel_texts by position, so the arguments must keep the order of its members.
// The strings pass as UTF-8, which the Chinese parity and demo texts need.
dso::panel_texts texts(const QString& port, const QString& baud, const QString& parity, const QString& data,
                       const QString& stop)
{
    return {port.toStdString(), baud.toStdString(), parity.toStdString(), data.toStdString(), stop.toStdString()};
}

// Must be called before a slot adds its own columns, because each row streams its values in column
// order and begins with these five texts.
void add_text_columns()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("stop");
}

} // namespace

// Lets the enum travel through the test table as a column type; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(kind)
Q_DECLARE_METATYPE(dso::panel_box)

class tst_panel_settings : public QObject {
    Q_OBJECT

private slots:
    void accepted_data()
    {
        add_text_columns();
        QTest::addColumn<kind>("source");
        QTest::addColumn<int>("com");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("settings");
        const auto com = kind::com_port;
        const auto dev = kind::device;
        // The columns after the five texts are source, COM number, device path and settings text.
        // For a device or the demo the COM number is expected to stay 1 and for a COM port the
        // path stays empty.
        QTest::newRow("start-up texts") << "COM 1" << "9600" << "无NONE" << "8" << "1" << com << 1 << "" << "9600,N,8,1";
        QTest::newRow("COM 3 115200 7 2") << "COM 3" << "115200" << "无NONE" << "7" << "2" << com << 3 << ""
                                          << "115200,N,7,2";
        QTest::newRow("43000 as it stands") << "COM 1" << "43000" << "无NONE" << "8" << "1" << com << 1 << ""
                                            << "43000,N,8,1";
        QTest::newRow("odd parity is odd") << "COM 1" << "9600" << "奇ODD" << "8" << "1" << com << 1 << ""
                                           << "9600,O,8,1";
        QTest::newRow("even parity") << "COM 4" << "300" << "偶EVEN" << "6" << "1" << com << 4 << "" << "300,E,6,1";
        QTest::newRow("case ignored") << "com 2" << "9600" << "偶even" << "8" << "1" << com << 2 << "" << "9600,E,8,1";
        // Blanks and tabs are trimmed from every box, and the parity word matches in mixed case.
        QTest::newRow("blanks around") << "  COM 2\t" << " 57600 " << " 奇Odd " << " 7" << "2 " << com << 2 << ""
                                       << "57600,O,7,2";
        QTest::newRow("ideographic blanks") << "\u3000COM 3\u3000" << "\u300019200" << "无NONE" << "8" << "1" << com
                                            << 3 << "" << "19200,N,8,1";
        QTest::newRow("rate off the list") << "COM 1" << "250000" << "无NONE" << "8" << "1" << com << 1 << ""
                                           << "250000,N,8,1";
        // The rate is read as a number and written back from it, so the leading zero disappears
        // from the settings text.
        QTest::newRow("rate with a leading zero") << "COM 1" << "09600" << "无NONE" << "8" << "1" << com << 1 << ""
                                                  << "9600,N,8,1";
        // The largest signed 32-bit value; one more is refused in the other table.
        QTest::newRow("largest rate") << "COM 1" << "2147483647" << "无NONE" << "8" << "1" << com << 1 << ""
                                      << "2147483647,N,8,1";
        QTest::newRow("rate 1") << "COM 1" << "1" << "无NONE" << "8" << "1" << com << 1 << "" << "1,N,8,1";
        QTest::newRow("a pseudo-terminal") << "/dev/pts/7" << "9600" << "无NONE" << "8" << "1" << dev << 1
                                           << "/dev/pts/7" << "9600,N,8,1";
        // The blanks go but the capitals stay: device names are case-sensitive, unlike the COM
        // entries.
        QTest::newRow("a path keeps its case") << " /dev/ttyUSB0 " << "115200" << "无NONE" << "8" << "1" << dev << 1
                                               << "/dev/ttyUSB0" << "115200,N,8,1";
        QTest::newRow("a long device name") << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                                            << "9600" << "无NONE" << "8" << "1" << dev << 1
                                            << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                                            << "9600,N,8,1";
        // The demo needs no line, yet its other four boxes are still read into settings.
        QTest::newRow("demo") << "演示信号" << "9600" << "无NONE" << "8" << "1" << kind::demo << 1 << ""
                              << "9600,N,8,1";
        QTest::newRow("demo with blanks") << " 演示信号 " << "4800" << "无NONE" << "8" << "1" << kind::demo << 1 << ""
                                          << "4800,N,8,1";
    }
    void accepted()
    {
        QFETCH(QString, port);
        QFETCH(QString, baud);
        QFETCH(QString, parity);
        QFETCH(QString, data);
        QFETCH(QString, stop);
        QFETCH(kind, source);
        QFETCH(int, com);
        QFETCH(QString, device);
        QFETCH(QString, settings);
        const auto result = dso::read_panel(texts(port, baud, parity, data, stop));
        // get_if gives null when the result holds a refusal, so this must be checked before c is
        // used.
        const auto* c = std::get_if<dso::port_choice>(&result);
        QVERIFY2(c, "refused");
        const auto want = source == kind::com_port ? dso::port_choice::source::com_port
                          : source == kind::device ? dso::port_choice::source::device
                                                   : dso::port_choice::source::demo;
        QVERIFY(c->kind == want);
        QCOMPARE(int(c->com_port), com);
        QCOMPARE(QString::fromStdString(c->device), device);
        QCOMPARE(QString::fromStdString(dso::settings_text(c->settings)), settings);
        QVERIFY(dso::parse_settings(dso::settings_text(c->settings)) == c->settings);  // the text says it all
    }

    void refused_data()
    {
        add_text_columns();
        QTest::addColumn<dso::panel_box>("box");
        QTest::addColumn<QString>("text");
        using b = dso::panel_box;
        // Takes plain literals, decodes them as UTF-8 and streams them in column order, with the
        // expected box and text last.
        auto row = [](const char* name, const char* port, const char* baud, const char* parity, const char* data,
                      const char* stop, b box, const char* text) {
            QTest::newRow(name) << QString::fromUtf8(port) << QString::fromUtf8(baud) << QString::fromUtf8(parity)
                                << QString::fromUtf8(data) << QString::fromUtf8(stop) << box
                                << QString::fromUtf8(text);
        };
        row("port off the list", "COM 9", "9600", "无NONE", "8", "1", b::port, "COM 9");
        row("port without its blank", "COM3", "9600", "无NONE", "8", "1", b::port, "COM3");
        row("empty port", "", "9600", "无NONE", "8", "1", b::port, "");
        // The prefix alone is not a device; a name has to follow it.
        row("bare /dev/", "/dev/", "9600", "无NONE", "8", "1", b::port, "/dev/");
        row("device without /dev/", "ttyUSB0", "9600", "无NONE", "8", "1", b::port, "ttyUSB0");
        row("/DEV is not /dev", "/DEV/ttyS0", "9600", "无NONE", "8", "1", b::port, "/DEV/ttyS0");
        row("a word for the rate", "COM 1", "fast", "无NONE", "8", "1", b::baud, "fast");
        // The rate is trimmed for reading, but the refusal carries the text with its blanks, just
        // as the box shows it.
        row("the text as shown", "COM 1", " fast ", "无NONE", "8", "1", b::baud, " fast ");
        row("empty rate", "COM 1", "", "无NONE", "8", "1", b::baud, "");
        row("rate 0", "COM 1", "0", "无NONE", "8", "1", b::baud, "0");
        row("negative rate", "COM 1", "-9600", "无NONE", "8", "1", b::baud, "-9600");
        row("rate with a plus", "COM 1", "+9600", "无NONE", "8", "1", b::baud, "+9600");
        // One past the largest signed 32-bit value, 2147483647.
        row("rate past 32 bits", "COM 1", "2147483648", "无NONE", "8", "1", b::baud, "2147483648");
        row("rate with a fraction", "COM 1", "9600.0", "无NONE", "8", "1", b::baud, "9600.0");
        row("rate with a blank inside", "COM 1", "96 00", "无NONE", "8", "1", b::baud, "96 00");
        // Full-width digits do not count as digits, although the full-width blank is trimmed.
        row("full-width digits", "COM 1", "９６００", "无NONE", "8", "1", b::baud, "９６００");
        // The box takes its whole entry; the letter used in the settings text is refused here.
        row("parity letter", "COM 1", "9600", "O", "8", "1", b::parity, "O");
        row("parity half an entry", "COM 1", "9600", "奇", "8", "1", b::parity, "奇");
        row("data bits 5", "COM 1", "9600", "无NONE", "5", "1", b::data, "5");
        row("empty data bits", "COM 1", "9600", "无NONE", "", "1", b::data, "");
        row("stop bits 1.5", "COM 1", "9600", "无NONE", "8", "1.5", b::stop, "1.5");
        row("stop bits 3", "COM 1", "9600", "无NONE", "8", "3", b::stop, "3");
        // Port, rate and data bits are all unusable, and only the port is reported. With the port
        // mended, the next row reports the rate ahead of the data and stop bits.
        row("the top box first", "COM 9", "fast", "无NONE", "9", "1", b::port, "COM 9");
        row("then the next", "COM 1", "fast", "无NONE", "9", "3", b::baud, "fast");
    }
    void refused()
    {
        QFETCH(QString, port);
        QFETCH(QString, baud);
        QFETCH(QString, parity);
        QFETCH(QString, data);
        QFETCH(QString, stop);
        QFETCH(dso::panel_box, box);
        QFETCH(QString, text);
        const auto result = dso::read_panel(texts(port, baud, parity, data, stop));
        const auto* r = std::get_if<dso::panel_refusal>(&result);
        QVERIFY2(r, "accepted");
        QVERIFY(r->box == box);
        QCOMPARE(QString::fromStdString(r->text), text);
    }

    // Ties two sets of defaults together: the texts of a fresh panel_texts must read as a fresh
    // port_choice with 9600,N,8,1. Changing one default without the other fails here.
    void start_up_texts_are_the_start_up_settings()
    {
        const auto result = dso::read_panel(dso::panel_texts{});
        // Checked first because std::get below throws if the result is a refusal.
        QVERIFY(std::holds_alternative<dso::port_choice>(result));
        dso::port_choice start;
        start.settings = *dso::parse_settings("9600,N,8,1");
        QVERIFY(std::get<dso::port_choice>(result) == start);
    }

    // Every entry of every list reads as itself, whatever else the panel shows.
    void every_entry_is_accepted()
    {
        // Entry i must read as COM port i + 1, so the order of the list matters: the first entry
        // is port 1.
        for (std::size_t i = 0; i < dso::port_entries().size(); ++i) {
            dso::panel_texts t;
            t.port = dso::port_entries()[i];
            const auto c = std::get<dso::port_choice>(dso::read_panel(t));
            QCOMPARE(std::size_t(c.com_port), i + 1);
        }
        QCOMPARE(dso::baud_entries().size(), std::size_t(12));
        // Comparing with the entry itself means each one must be written as settings_text writes
        // the number, without blanks or leading zeros.
        for (const std::string& baud : dso::baud_entries()) {
            dso::panel_texts t;
            t.baud = baud;
            QCOMPARE(dso::settings_text(std::get<dso::port_choice>(dso::read_panel(t)).settings), baud + ",N,8,1");
        }
        // Matched to parity_entries by position: none, odd, even. Reordering or extending that
        // list means changing these letters too.
        const char letters[] = {'N', 'O', 'E'};
        for (std::size_t i = 0; i < dso::parity_entries().size(); ++i) {
            dso::panel_texts t;
            t.parity = dso::parity_entries()[i];
            QCOMPARE(dso::settings_text(std::get<dso::port_choice>(dso::read_panel(t)).settings), std::string("9600,") + letters[i] + ",8,1");
        }
        // Only one box changes per round; the others keep their start-up texts, which supply the
        // fixed parts of the expected text.
        for (const std::string& data : dso::data_entries()) {
            dso::panel_texts t;
            t.data = data;
            QCOMPARE(dso::settings_text(std::get<dso::port_choice>(dso::read_panel(t)).settings), "9600,N," + data + ",1");
        }
        for (const std::string& stop : dso::stop_entries()) {
            dso::panel_texts t;
            t.stop = stop;
            QCOMPARE(dso::settings_text(std::get<dso::port_choice>(dso::read_panel(t)).settings), "9600,N,8," + stop);
        }
    }
};

QTEST_APPLESS_MAIN(tst_panel_settings)
#include "tst_panel_settings.moc"
