// SPDX-License-Identifier: MIT
// The one UTF-8 decoder, and the mapping between the receive log's bytes and its text box's
// text: what the box shows, positions in both, what typed text becomes, and what a copy holds.
// The file reader's messages use the same decoder for the items they quote.
#include <QTest>

#include <random>
#include <string>
#include <vector>

#include "log_lines.h"
#include "log_text.h"
#include "receive_log.h"
#include "utf8.h"
#include "wave_file.h"

namespace lt = dso::log_text;

namespace {

// Gives the box's text for some log bytes as a QString, so that failed comparisons print readably.
// Without a second argument, line breaks come out as paragraph separators, and passing u'\n' gives
// the form used for a copy.
QString box_of(const std::string& bytes, char16_t break_as = lt::paragraph_separator)
{
    std::u16string u;
    lt::append_text(u, bytes, break_as);
    return QString::fromStdU16String(u);
}

} // namespace

class tst_log_text : public QObject {
    Q_OBJECT

private slots:
    void decoder_data();
    void decoder();
    void box_text_data();
    void box_text();
    void typed_text_data();
    void typed_text();
    void positions_and_bytes_agree();
    void character_starts_data();
    void character_starts();
    void file_messages_quote_items_printably_data();
    void file_messages_quote_items_printably();
};

void tst_log_text::decoder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("len");
    // Invalid rows put 0 here only to fill the column, as decoder() compares it for valid rows
    // alone.
    QTest::addColumn<uint>("cp");  // for a valid character
    QTest::addColumn<bool>("valid");

    QTest::newRow("ascii") << QByteArray("A") << 1 << 0x41u << true;
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << 2 << 0xE9u << true;
    QTest::newRow("three bytes") << QByteArray("\xe6\x95\xb0") << 3 << 0x6570u << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << 4 << 0x1F600u << true;
    QTest::newRow("highest") << QByteArray("\xf4\x8f\xbf\xbf") << 4 << 0x10FFFFu << true;
    // The literal is split because a hex escape takes as many hex digits as follow, and "A" is
    // one. The expected length of 1 leaves the "A" to be decoded next.
    QTest::newRow("stray continuation") << QByteArray("\x80" "A") << 1 << 0u << false;
    // Two bytes of a three-byte character: only the first is consumed, so the second is then
    // judged by itself.
    QTest::newRow("cut short") << QByteArray("\xe6\x95") << 1 << 0u << false;
    QTest::newRow("broken by ascii") << QByteArray("\xe6" "A" "\xb0") << 1 << 0u << false;
    // These two bytes would spell U+0000, which fits in one byte. UTF-8 allows only the shortest
    // form.
    QTest::newRow("overlong two") << QByteArray("\xc0\x80") << 1 << 0u << false;
    QTest::newRow("overlong C1") << QByteArray("\xc1\xbf") << 1 << 0u << false;
    QTest::newRow("overlong three") << QByteArray("\xe0\x80\x80") << 1 << 0u << false;
    QTest::newRow("overlong four") << QByteArray("\xf0\x80\x80\x80") << 1 << 0u << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << 1 << 0u << false;
    // Worked out, the bits give 0x100000 + 0x10000 = 0x110000, one past the highest code point in
    // the row "highest".
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 1 << 0u << false;
    QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80") << 1 << 0u << false;
    QTest::newRow("FF") << QByteArray("\xff") << 1 << 0u << false;
}

void tst_log_text::decoder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, len);
    QFETCH(uint, cp);
    QFETCH(bool, valid);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The end pointer is one past the last byte, which is how the decoder can tell that a sequence
    // is cut short.
    const dso::utf8_char c = dso::decode_utf8(p, p + bytes.size());
    QCOMPARE(int(c.len), len);
    QCOMPARE(c.valid, valid);
    if (valid) {
        QCOMPARE(uint(c.cp), cp);
        std::string back;
        dso::append_utf8(back, c.cp);
        // Encoding the code point again must give the very bytes that were read, which ties
        // append_utf8 to the decoder.
        QCOMPARE(QByteArray::fromStdString(back), bytes.left(len));
    }
}

void tst_log_text::box_text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("box");  // \n stands for the paragraph separator

    QTest::newRow("values") << QByteArray("1 22 255 ") << QStringLiteral("1 22 255 ");
    QTest::newRow("CR LF is one break") << QByteArray("1\r\n2") << QStringLiteral("1\n2");
    QTest::newRow("lone CR") << QByteArray("1\r2") << QStringLiteral("1\n2");
    QTest::newRow("lone LF") << QByteArray("1\n2") << QStringLiteral("1\n2");
    // Only CR followed by LF counts as a pair. In the reverse order each byte is a break of its
    // own.
    QTest::newRow("LF CR is two") << QByteArray("1\n\r2") << QStringLiteral("1\n\n2");
    QTest::newRow("Chinese") << QByteArray("数据 1 ") << QStringLiteral("数据 1 ");
    QTest::newRow("beyond 16 bits") << QByteArray("\xf0\x9f\x98\x80" "1") << QString::fromUtf8("😀1");
    QTest::newRow("each bad byte one replacement") << QByteArray("\xff" "1 " "\xe4\xb8" "x")
                                                   << QString::fromUtf16(u"\uFFFD1 \uFFFD\uFFFDx");
    // The bytes are valid UTF-8 for U+FDD0, which Qt's text documents use internally to mark the
    // start of a frame. It is one character, so it gives one replacement rather than three.
    QTest::newRow("frame marks kept out") << QByteArray("\xef\xb7\x90" "a") << QString::fromUtf16(u"\uFFFDa");
}

void tst_log_text::box_text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, box);
    const std::string b = bytes.toStdString();
    QString shown = box;
    shown.replace(u'\n', QChar::ParagraphSeparator);
    QCOMPARE(box_of(b), shown);
    // Sizes count UTF-16 units, not characters: the "beyond 16 bits" row shows two characters but
    // has 3 units, since the first needs a surrogate pair.
    QCOMPARE(lt::units(b), std::size_t(shown.size()));
    QCOMPARE(box_of(b, u'\n'), box);  // a copy: line breaks as "\n"
}

void tst_log_text::typed_text_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii") << QStringLiteral("ab 1") << QByteArray("ab 1");
    QTest::newRow("Enter") << QString::fromUtf16(u"a\u2029b") << QByteArray("a\r\nb");
    QTest::newRow("Shift+Enter") << QString::fromUtf16(u"a\u2028b") << QByteArray("a\r\nb");
    // Typed CR and LF are each turned into a full CR LF, so the pair becomes two breaks. This
    // differs from the other direction, where box_text() expects CR LF in the log to show as one.
    QTest::newRow("pasted CR LF is two") << QStringLiteral("a\r\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("Chinese") << QString::fromUtf8("数据") << QByteArray("\xe6\x95\xb0\xe6\x8d\xae");
    QTest::newRow("a pair") << QString::fromUtf8("😀") << QByteArray("\xf0\x9f\x98\x80");
    // A high surrogate with no low one after it has no UTF-8 form, so the bytes of U+FFFD take its
    // place and the "x" is kept.
    QTest::newRow("half a pair") << QString(QChar(0xD83D)) + u'x' << QByteArray("\xef\xbf\xbd" "x");
}

void tst_log_text::typed_text()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    const std::u16string u = typed.toStdU16String();
    QCOMPARE(QByteArray::fromStdString(lt::log_bytes(u)), bytes);
}

// Whatever bytes the log holds, walking to each position of the box's text lands on the byte
// where that character starts, and a position inside a character is refused; the line index
// steps over the same characters.
void tst_log_text::positions_and_bytes_agree()
{
    // The seed is fixed and the standard defines this generator's output, so every run tests the
    // same 300 texts and a failure can be repeated.
    std::mt19937 rng(11);
    // Neighbouring pieces can join: "\r" then "\n" makes one break, and "\xe4\xb8" then "\x80"
    // makes one whole character. Piece boundaries are therefore not character boundaries, and the
    // starts are worked out below with lt::next.
    const char* alphabet[] = {"1", " ", "\r", "\n", "\r\n", "数", "\xf0\x9f\x98\x80", "\xff", "\xe4\xb8", "\x80"};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i)
            bytes += alphabet[rng() % std::size(alphabet)];
        // The walker reports byte positions counted from this base, while line_index counts from
        // 0. That is why `base` is subtracted in the index checks. A nonzero value exposes a
        // walker that ignores it.
        const std::size_t base = 1000;

        // Where each character starts, and its box units.
        std::vector<std::size_t> starts;
        std::vector<std::uint32_t> widths;
        const auto* p = lt::bytes_of(bytes);
        for (std::size_t o = 0; o < bytes.size();) {
            const lt::box_char c = lt::next(p + o, p + bytes.size());
            starts.push_back(base + o);
            widths.push_back(c.units);
            o += c.bytes;
        }
        std::u16string box;
        lt::append_text(box, bytes);
        QCOMPARE(box.size(), lt::units(bytes));

        dso::receive_log log;
        log.assign(bytes);
        const dso::line_index ix(log);
        // One walker serves the whole loop, asked for rising positions. The refused positions are
        // tried on fresh walkers, so that a failed walk cannot affect this one.
        lt::walker w(bytes, base);
        std::size_t unit = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            QVERIFY(w.walk_to(unit));
            QCOMPARE(w.byte(), starts[i]);
            // A width of 2 is a surrogate pair, so unit + 1 falls between its halves, where no
            // byte position corresponds.
            if (widths[i] == 2) {
                lt::walker inside(bytes, base);
                QVERIFY(!inside.walk_to(unit + 1));
            }
            // After the last character, the next start is the end of the bytes, so stepping
            // forward ends there and stepping back from there finds the last character.
            const std::size_t next = i + 1 < starts.size() ? starts[i + 1] - base : bytes.size();
            QCOMPARE(ix.char_after(starts[i] - base), next);
            QCOMPARE(ix.char_before(next), starts[i] - base);
            unit += widths[i];
        }
        // The end of the text is a valid position and maps to the end of the bytes. One unit
        // further must be refused.
        QVERIFY(w.walk_to(box.size()));
        QCOMPARE(w.byte(), base + bytes.size());
        lt::walker past(bytes, base);
        QVERIFY(!past.walk_to(box.size() + 1));

        // Text made of whole characters the box shows as they are comes back unchanged.
        std::string plain;
        // Only these two characters are kept because others need not survive the round trip: a
        // lone "\n" would come back as "\r\n", and "\xff" as the three bytes of U+FFFD.
        for (char c : bytes)
            if (c == '1' || c == ' ')
                plain += c;
        std::u16string shown;
        lt::append_text(shown, plain);
        QCOMPARE(lt::log_bytes(shown), plain);
    }
}

void tst_log_text::character_starts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A byte offset into `bytes`, not a character count: "数" takes three bytes, so in "a数b" the
    // "b" is at 4.
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("starts");

    QTest::newRow("between values") << QByteArray("1 2") << 2 << true;
    QTest::newRow("the end") << QByteArray("1 2") << 3 << true;
    QTest::newRow("inside CR LF") << QByteArray("1\r\n2") << 2 << false;
    QTest::newRow("after a lone LF") << QByteArray("\n\n") << 1 << true;
    QTest::newRow("inside a Chinese char") << QByteArray("a数b") << 2 << false;
    QTest::newRow("after a Chinese char") << QByteArray("a数b") << 4 << true;
    QTest::newRow("a cut sequence made whole") << QByteArray("\xe4\xb8\xad") << 2 << false;
    QTest::newRow("stray continuations") << QByteArray("\x80\x80") << 1 << true;
}

void tst_log_text::character_starts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, at);
    QFETCH(bool, starts);
    // Stepping whole characters from the start, as the box's caret does.
    dso::receive_log log;
    log.assign(bytes.toStdString());
    const dso::line_index ix(log);
    std::size_t p = 0;
    // Stops at the first character start at or beyond `at`. In "1\r\n2" the steps go 0, 1, 3, so
    // offset 2 is jumped over and the comparison below is false.
    while (p < static_cast<std::size_t>(at))
        p = ix.char_after(p);
    QCOMPARE(p == static_cast<std::size_t>(at), starts);
}

void tst_log_text::file_messages_quote_items_printably_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("quoted");

    QTest::newRow("plain") << QByteArray("12x") << QByteArray("12x");
    QTest::newRow("Chinese kept") << QByteArray("数据x") << QByteArray("数据x");
    QTest::newRow("control characters") << QByteArray("a\x01\x7f" "b") << QByteArray("a??b");
    QTest::newRow("broken UTF-8 byte by byte") << QByteArray("\xe4\xb8" "x\xff") << QByteArray("??x?");
    // Five bytes and five marks: neither sequence is valid as a whole, so each byte is replaced
    // separately.
    QTest::newRow("overlong and surrogate") << QByteArray("\xc0\xaf\xed\xa0\x80") << QByteArray("?????");
    // The item has 25 characters, and the quote keeps the first 20 and adds an ellipsis.
    QTest::newRow("shortened") << QByteArray("123456789012345678901234x") << QByteArray("12345678901234567890…");
}

void tst_log_text::file_messages_quote_items_printably()
{
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, quoted);
    const std::string file = item.toStdString() + " \r\nHz\r\n 5 \r\nKHz\r\n1 \r\n800\r\n";
    const dso::wave_load load = dso::parse_wave_file(file);
    QVERIFY(!load);
    QCOMPARE(load.error.line, 1);
    QCOMPARE(QByteArray::fromStdString(load.error.item), quoted);
}

QTEST_APPLESS_MAIN(tst_log_text)
#include "tst_log_text.moc"
