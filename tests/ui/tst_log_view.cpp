// SPDX-License-Identifier: MIT
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "log_view.h"
#include "window_focus.h"

using dso::log_view;
using dso::receive_log;

namespace {

// A receive log with its box, shown on the screen as in the window.
struct logged_box {
    receive_log log;
    std::unique_ptr<log_view> view;

    explicit logged_box(const std::string& text = {})
    {
        if (!text.empty())
            log.assign(text);
        view = std::make_unique<log_view>(log);
        view->resize(320, 160);
        view->show();
    }

    // pos counts in the log's text, after the notice's line when there is one.
    void caret_at(int pos)
    {
        QTextCursor c = view->textCursor();
        c.setPosition(view->lead() + pos);
        view->setTextCursor(c);
    }

    // The box shows the log from shown_begin() on, plus its display-only paragraph breaks,
    // after the notice's empty line while it shows only part of the log.
    bool matches() const
    {
        const std::string t = log.text();
        std::string expected(static_cast<std::size_t>(view->lead()), '\n');
        std::size_t from = view->shown_begin();
        for (std::size_t o : view->display_breaks()) {
            if (o < from || o > t.size())
                return false;
            expected += t.substr(from, o - from);
            expected += '\n';
            from = o;
        }
        expected += t.substr(from);
        QString s = QString::fromUtf8(expected);
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(u'\r', u'\n');  // a lone CR is a line break of its own
        return view->toPlainText() == s;
    }
};

// Counts the paint events a widget gets.
struct paint_counter : QObject {
    explicit paint_counter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    bool counting = true;

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (counting && e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Types a little script into the box: Enter, Backspace and Delete as keys, ASCII as key
// presses, anything else as an input method commit (how Chinese is typed).
void type(QWidget* w, const QString& keys)
{
    for (QChar c : keys) {
        if (c == u'\n') {
            QTest::keyClick(w, Qt::Key_Return);
        } else if (c == u'\b') {
            QTest::keyClick(w, Qt::Key_Backspace);
        } else if (c == u'\x7f') {
            QTest::keyClick(w, Qt::Key_Delete);
        } else if (c.unicode() < 0x80) {
            QTest::keyClicks(w, QString(c));
        } else if (c.isHighSurrogate()) {
            continue;
        } else {
            QString commit(c);
            if (c.isLowSurrogate())
                commit = keys.mid(keys.indexOf(c) - 1, 2);
            QInputMethodEvent e;
            e.setCommitString(commit);
            QApplication::sendEvent(w, &e);
        }
    }
}

// The box's lines on the screen, as the text each holds, from the log's first line on.
QStringList shown_lines(const log_view& v, int* longest_block = nullptr)
{
    QStringList out;
    QTextBlock b = v.document()->firstBlock();
    for (int i = 0; i < v.lead(); ++i)
        b = b.next();
    if (longest_block)
        *longest_block = 0;
    for (; b.isValid(); b = b.next()) {
        v.document()->documentLayout()->blockBoundingRect(b);  // lays out a block not shown yet
        const QTextLayout* l = b.layout();
        for (int i = 0; i < l->lineCount(); ++i)
            out << b.text().mid(l->lineAt(i).textStart(), l->lineAt(i).textLength());
        if (longest_block)
            *longest_block = std::max(*longest_block, l->lineCount());
    }
    return out;
}

// The lines of `text` as one paragraph, laid out in the box's font at the width of its lines.
QStringList one_paragraph_lines(const log_view& v, const QString& text)
{
    const QTextBlock last = v.document()->lastBlock();
    v.document()->documentLayout()->blockBoundingRect(last);
    const qreal width = last.layout()->lineAt(0).width();
    QTextLayout layout(text, v.document()->defaultFont());
    layout.setTextOption(v.document()->defaultTextOption());
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

} // namespace

class tst_log_view : public QObject {
    Q_OBJECT

private slots:
    void appends_show_up();
    void clear_shows_one_blank();
    void user_edits_reach_the_log_data();
    void user_edits_reach_the_log();
    void bytes_that_are_not_utf8_keep_their_place();
    void typing_lands_after_values_not_yet_shown();
    void undo_cut_and_paste_reach_the_log();
    void undo_never_takes_back_received_values();
    void edits_after_the_box_trimmed();
    void display_breaks_are_not_in_the_log();
    void notice_is_the_first_line_of_the_shown_part();
    void long_log_keeps_everything();
    void appends_keep_the_reader_in_place();
    void lines_are_those_of_one_paragraph();
    void notice_stays_out_of_reach();
    void edits_across_a_chunk_boundary_data();
    void edits_across_a_chunk_boundary();
    void follows_a_long_stream_through_trims();
    void following_lays_out_only_what_it_shows_data();
    void following_lays_out_only_what_it_shows();
    void scroll_range_counts_lines_not_laid_out();
    void screen_shows_the_box_as_drawn_data();
    void screen_shows_the_box_as_drawn();
};

void tst_log_view::appends_show_up()
{
    logged_box b;
    QCOMPARE(b.view->toPlainText(), QString());
    for (int v : {1, 2, 3})
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QCOMPARE(b.view->toPlainText(), QStringLiteral("1 2 3 "));

    // Appends go in at the end: a caret and selection elsewhere stay where they are, which a
    // reset of the whole text would not leave.
    QTextCursor c = b.view->textCursor();
    c.setPosition(1);
    c.setPosition(3, QTextCursor::KeepAnchor);
    b.view->setTextCursor(c);
    for (int v : {200, 45})
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync();
    QTRY_COMPARE(b.view->toPlainText(), QStringLiteral("1 2 3 200 45 "));
    QCOMPARE(b.view->textCursor().anchor(), 1);
    QCOMPARE(b.view->textCursor().position(), 3);
    QCOMPARE(b.log.text(), std::string("1 2 3 200 45 "));  // showing changed nothing
    QVERIFY(!b.view->document()->isUndoAvailable());
}

void tst_log_view::clear_shows_one_blank()
{
    logged_box b("1 2 3 ");
    QCOMPARE(b.view->toPlainText(), QStringLiteral("1 2 3 "));
    b.log.append_value(9);
    b.view->sync();  // starts the pause between updates
    b.log.clear();
    b.view->sync();  // a clear is not held back by it
    QCOMPARE(b.view->toPlainText(), QStringLiteral(" "));
    QCOMPARE(b.log.text(), std::string(" "));
    b.log.append_value(0);
    b.log.append_value(7);
    b.view->sync_now();
    QCOMPARE(b.view->toPlainText(), QStringLiteral(" 0 7 "));
}

void tst_log_view::user_edits_reach_the_log_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys");  // \n Enter, \b Backspace, \x7f Delete
    QTest::addColumn<QString>("expected");

    QTest::newRow("type at the end") << "1 2 3 " << 6 << "ab" << "1 2 3 ab";
    QTest::newRow("type in the middle") << "1 2 3 " << 2 << "x" << "1 x2 3 ";
    QTest::newRow("enter is CR LF") << "1 2 3 " << 2 << "\n" << "1 \r\n2 3 ";
    QTest::newRow("enter at the end, twice") << "1 2 " << 4 << "\n\n" << "1 2 \r\n\r\n";
    QTest::newRow("backspace") << "1 2 3 " << 2 << "\b" << "12 3 ";
    QTest::newRow("delete") << "1 2 3 " << 0 << "\x7f" << " 2 3 ";
    QTest::newRow("backspace at the start does nothing") << "1 2 " << 0 << "\b" << "1 2 ";
    QTest::newRow("enter, then backspace over it") << "1 2 3 " << 2 << "\n\b" << "1 2 3 ";
    QTest::newRow("type on the second line") << "1\r\n2 " << 2 << "z" << "1\r\nz2 ";
    QTest::newRow("delete a CR LF line break") << "1\r\n2 " << 1 << "\x7f" << "12 ";
    QTest::newRow("backspace a CR LF line break") << "1\r\n2 " << 2 << "\b" << "12 ";
    QTest::newRow("after Chinese text") << "数据 1 " << 3 << "x" << "数据 x1 ";
    QTest::newRow("backspace a Chinese char") << "数据 1 " << 2 << "\b" << "数 1 ";
    QTest::newRow("after a char beyond 16 bits") << "😀 1 " << 3 << "x" << "😀 x1 ";
    QTest::newRow("Chinese through the input method") << "1 2 " << 2 << "数据" << "1 数据2 ";
    QTest::newRow("taking out what parts a lone CR and LF") << "1\rX\n2 " << 3 << "\b" << "1\r\n2 ";
}

void tst_log_view::user_edits_reach_the_log()
{
    QFETCH(QString, initial);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QString, expected);

    logged_box b(initial.toStdString());
    QVERIFY(b.matches());
    b.caret_at(caret);
    type(b.view.get(), keys);
    QCOMPARE(QString::fromStdString(b.log.text()), expected);
    QVERIFY(b.matches());
}

// A log put in whole may hold any bytes; each one that is not UTF-8 shows as one replacement
// character and stays as it was.
void tst_log_view::bytes_that_are_not_utf8_keep_their_place()
{
    const std::string odd = "\xff" "1 " "\xe4\xb8" "2 ";
    logged_box b(odd);
    QCOMPARE(b.view->toPlainText(), QString::fromUtf16(u"\uFFFD1 \uFFFD\uFFFD2 "));
    b.caret_at(5);
    QTest::keyClicks(b.view.get(), "x");
    QCOMPARE(b.log.text(), std::string("\xff" "1 " "\xe4\xb8" "x2 "));
    b.caret_at(1);
    QTest::keyClick(b.view.get(), Qt::Key_Backspace);
    QCOMPARE(b.log.text(), std::string("1 " "\xe4\xb8" "x2 "));
}

void tst_log_view::typing_lands_after_values_not_yet_shown()
{
    logged_box b("1 ");
    b.caret_at(2);
    b.log.append_value(2);
    b.log.append_value(3);  // arrived, not yet in the box
    QTest::keyClicks(b.view.get(), "x");
    QCOMPARE(b.log.text(), std::string("1 2 3 x"));
    QVERIFY(b.matches());
}

void tst_log_view::undo_cut_and_paste_reach_the_log()
{
    logged_box b("1 2 ");
    b.caret_at(4);
    QTest::keyClicks(b.view.get(), "ab");
    QCOMPARE(b.log.text(), std::string("1 2 ab"));
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("1 2 "));
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(b.log.text(), std::string("1 2 ab"));

    QApplication::clipboard()->setText(QStringLiteral("7\n8"));
    b.caret_at(0);
    QTest::keyClick(b.view.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("7\r\n81 2 ab"));
    QVERIFY(b.matches());

    QTextCursor c = b.view->textCursor();
    c.setPosition(1);
    c.setPosition(3, QTextCursor::KeepAnchor);  // the line break and the 8
    b.view->setTextCursor(c);
    QTest::keyClick(b.view.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("71 2 ab"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\n8"));
    QVERIFY(b.matches());
}

// An undo after values came in must not take them back out of the recording.
void tst_log_view::undo_never_takes_back_received_values()
{
    logged_box b("1 ");
    b.caret_at(2);
    QTest::keyClicks(b.view.get(), "ab");
    b.log.append_value(5);
    b.view->sync_now();
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("1 ab5 "));
    QVERIFY(b.matches());
}

void tst_log_view::edits_after_the_box_trimmed()
{
    logged_box b;
    b.view->set_shown_limits(60, 120);
    for (int v = 0; v < 200; ++v)
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QVERIFY(b.view->truncated());
    const std::size_t begin = b.view->shown_begin();
    QVERIFY(begin > 0);
    QCOMPARE(b.log.text()[begin - 1], ' ');  // cut at a value boundary
    QVERIFY(b.log.text().size() - begin <= 120);
    QVERIFY(b.matches());

    const std::string before = b.log.text();
    // At the start of the shown part: the text before it is not in the box and stays as it is.
    b.caret_at(0);
    QTest::keyClicks(b.view.get(), "x");
    std::string expected = before.substr(0, begin) + "x" + before.substr(begin);
    QCOMPARE(b.log.text(), expected);
    b.caret_at(0);
    QTest::keyClick(b.view.get(), Qt::Key_Backspace);
    QCOMPARE(b.log.text(), expected);
    QTest::keyClick(b.view.get(), Qt::Key_Delete);
    expected.erase(begin, 1);
    QCOMPARE(b.log.text(), expected);

    // At the end.
    b.caret_at(b.view->document()->characterCount() - 1 - b.view->lead());
    type(b.view.get(), QStringLiteral("\ny"));
    expected += "\r\ny";
    QCOMPARE(b.log.text(), expected);
    QVERIFY(b.matches());

    // More values push the shown part on; edits still land in the right place.
    for (int v = 0; v < 100; ++v)
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QVERIFY(b.view->shown_begin() > begin);
    QVERIFY(b.matches());
    QCOMPARE(b.log.text().substr(0, expected.size()), expected);
    const std::string later = b.log.text();
    const std::size_t begin2 = b.view->shown_begin();
    b.caret_at(3);
    type(b.view.get(), QStringLiteral("\b\n"));
    const std::size_t at = begin2 + 3;
    QCOMPARE(b.log.text(), later.substr(0, at - 1) + "\r\n" + later.substr(at));
    QVERIFY(b.matches());
}

// The box holds its lines on the screen in paragraphs of a few; those breaks exist only on
// the screen, whatever the user does next to them.
void tst_log_view::display_breaks_are_not_in_the_log()
{
    logged_box b;
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    for (int v = 0; v < 600; ++v)
        b.log.append_value(static_cast<std::uint8_t>(100 + v % 100));
    b.view->sync_now();
    const std::string before = b.log.text();
    QCOMPARE(before.find_first_of("\r\n"), std::string::npos);
    const auto breaks = b.view->display_breaks();
    QVERIFY(breaks.size() >= 5);
    QCOMPARE(b.view->document()->blockCount(), int(breaks.size()) + 1);
    for (std::size_t o : breaks)
        QCOMPARE(before[o - 1], ' ');
    QVERIFY(b.matches());
    const int second = b.view->document()->findBlockByNumber(1).position();
    const std::size_t at = breaks[0];  // log byte where the second paragraph starts

    // Backspace at the start of a paragraph only joins the paragraphs on the screen.
    b.caret_at(second);
    QTest::keyClick(b.view.get(), Qt::Key_Backspace);
    QCOMPARE(b.log.text(), before);
    QCOMPARE(b.view->display_breaks().size(), breaks.size() - 1);
    QVERIFY(b.matches());

    // Enter there is a real line break; typing after it lands before the same value.
    QTest::keyClick(b.view.get(), Qt::Key_Return);
    QTest::keyClicks(b.view.get(), "k");
    QCOMPARE(b.log.text(), before.substr(0, at) + "\r\nk" + before.substr(at));
    QVERIFY(b.matches());

    // Copy and cut across a display break take the log's text, without the break.
    const int third = b.view->document()->findBlockByNumber(2).position();
    const std::size_t at2 = b.view->display_breaks()[0];
    QTextCursor c = b.view->textCursor();
    c.setPosition(third - 3);
    c.setPosition(third + 2, QTextCursor::KeepAnchor);
    b.view->setTextCursor(c);
    const std::string edited = b.log.text();
    const QString expected_cut = QString::fromStdString(edited.substr(at2 - 2, 4));
    QTest::keyClick(b.view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected_cut);
    QTest::keyClick(b.view.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected_cut);
    const std::string cut = edited.substr(0, at2 - 2) + edited.substr(at2 + 2);
    QCOMPARE(b.log.text(), cut);
    QVERIFY(b.matches());
    // Undo would bring the display break back as a typed line break: it is not offered.
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.log.text(), cut);
    QVERIFY(!b.view->document()->isUndoAvailable());
    QVERIFY(b.matches());
}

// The notice is the first line of the shown part while older text is hidden: a line of its
// own, over an empty paragraph that is not in the log, which scrolls away with the text.
void tst_log_view::notice_is_the_first_line_of_the_shown_part()
{
    logged_box b;
    b.view->resize(153, 106);  // the window's box
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    auto* notice = b.view->findChild<QLabel*>(QStringLiteral("truncation_notice"));
    QVERIFY(notice);
    b.view->set_shown_limits(300, 600);
    for (int v = 0; v < 40; ++v)
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QVERIFY(!b.view->truncated());
    QCOMPARE(b.view->lead(), 0);
    QVERIFY(!notice->isVisible());
    QCOMPARE(b.view->document()->firstBlock().text().left(2), QStringLiteral("0 "));

    for (int v = 0; v < 300; ++v) {
        b.log.append_value(static_cast<std::uint8_t>(v));
        if (v % 20 == 19)
            b.view->sync_now();  // updates as a line at 115200 baud brings them
    }
    QVERIFY(b.view->truncated());
    QCOMPARE(b.view->lead(), 1);
    QVERIFY(b.matches());
    QScrollBar* sb = b.view->verticalScrollBar();
    QCOMPARE(sb->value(), sb->maximum());
    QVERIFY(!notice->isVisible());  // far above the newest values

    sb->triggerAction(QAbstractSlider::SliderToMinimum);
    QTRY_VERIFY(notice->isVisible());
    const QTextBlock first = b.view->document()->firstBlock();
    QCOMPARE(first.text(), QString());
    QTextCursor at(b.view->document());
    const QRect line = b.view->cursorRect(at);  // the notice's line
    at.setPosition(1);
    const QRect data = b.view->cursorRect(at);  // the first line of the log's text
    QCOMPARE(notice->geometry().top(), line.top());
    QCOMPARE(notice->geometry().bottom() + 1, data.top());  // one line, covering none of the text
    QVERIFY(b.view->viewport()->rect().contains(notice->geometry()));
    QCOMPARE(notice->width(), b.view->viewport()->width());
    // One line that fits; what it leaves out, the tooltip and the description say.
    const QString full = QString::fromUtf8("仅显示最近的数据，全部数据均已保留");
    QVERIFY(notice->fontMetrics().horizontalAdvance(notice->text()) <= notice->contentsRect().width());
    QVERIFY(notice->text() == full || full.startsWith(notice->text().chopped(1)));
    QVERIFY(notice->text().startsWith(QStringLiteral("仅显示最近")));
    for (const QString& detail : {notice->toolTip(), notice->accessibleDescription()}) {
        QVERIFY(detail.contains(QStringLiteral("全部")));
        QVERIFY(detail.contains(QStringLiteral("保留")));
    }

    sb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QTRY_VERIFY(!notice->isVisible());
    sb->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QTRY_VERIFY(notice->isVisible());

    // Never in a copy.
    b.view->selectAll();
    QCOMPARE(b.view->textCursor().selectionStart(), 1);
    QTest::keyClick(b.view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(b.log.text().substr(b.view->shown_begin())));

    b.log.clear();
    b.view->sync();
    QCOMPARE(b.view->lead(), 0);
    QVERIFY(!notice->isVisible());
    QCOMPARE(b.view->toPlainText(), QStringLiteral(" "));
}

void tst_log_view::long_log_keeps_everything()
{
    logged_box b;
    std::mt19937 rng(7);
    std::string expected;
    expected.reserve(4'000'000);
    std::uint8_t batch[1000];
    for (int k = 0; k < 1000; ++k) {
        for (auto& v : batch) {
            v = static_cast<std::uint8_t>(rng() & 0xFF);
            expected += std::to_string(v);
            expected += ' ';
        }
        b.log.append_values(batch, sizeof batch);
        b.view->sync();
    }
    // The last batch shows up without another sync.
    QTRY_COMPARE(b.view->shown_end(), b.log.text().size());
    QVERIFY(b.log.text() == expected);
    QVERIFY(b.view->truncated());
    QVERIFY(b.log.text().size() - b.view->shown_begin() <= log_view::default_limit);
    QVERIFY(b.matches());
    QCOMPARE(b.view->lead(), 1);  // the notice's line, far above the newest values
    QVERIFY(!b.view->findChild<QLabel*>(QStringLiteral("truncation_notice"))->isVisible());
}

void tst_log_view::appends_keep_the_reader_in_place()
{
    logged_box b;
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    for (int v = 0; v < 800; ++v)
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QScrollBar* sb = b.view->verticalScrollBar();
    QVERIFY(sb->maximum() > 0);
    QCOMPARE(sb->value(), sb->maximum());  // follows the newest values

    const int old_max = sb->maximum();
    for (int v = 0; v < 400; ++v)
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QVERIFY(sb->maximum() > old_max);
    QCOMPARE(sb->value(), sb->maximum());

    sb->triggerAction(QAbstractSlider::SliderToMinimum);  // the user scrolled up to read
    QCOMPARE(sb->value(), 0);
    for (int v = 0; v < 400; ++v)
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QTest::qWait(20);
    QCOMPARE(sb->value(), 0);

    sb->triggerAction(QAbstractSlider::SliderToMaximum);  // and back down: it follows again
    for (int v = 0; v < 400; ++v)
        b.log.append_value(static_cast<std::uint8_t>(v));
    b.view->sync_now();
    QTRY_COMPARE(sb->value(), sb->maximum());
    QVERIFY(b.matches());
}

void tst_log_view::follows_a_long_stream_through_trims()
{
    // As in the window: batches of values, each followed by sync() and a turn of the event
    // loop, long enough for the box to trim many times. The scroll range grows only when the
    // document is laid out, after sync() has returned.
    logged_box b;
    b.view->resize(153, 106);  // the window's box: a display paragraph is taller than the view
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    QScrollBar* sb = b.view->verticalScrollBar();
    for (int batch = 0; batch < 150; ++batch) {
        for (int v = 0; v < 500; ++v)
            b.log.append_value(static_cast<std::uint8_t>(v));
        b.view->sync();
        QTest::qWait(2);
    }
    QTRY_VERIFY(b.view->shown_end() == b.log.text().size());
    QVERIFY(b.view->truncated());
    QTRY_COMPARE(sb->value(), sb->maximum());
    QVERIFY(sb->maximum() > 0);
    // The newest value is on screen.
    QTextCursor end(b.view->document());
    end.movePosition(QTextCursor::End);
    QTRY_VERIFY(b.view->viewport()->rect().contains(b.view->cursorRect(end)));
    QVERIFY(b.matches());
}

// The box breaks its paragraphs exactly where the continuous text wraps: its lines are those
// of the shown text laid out as one paragraph at the same width, as values come in, across
// trims, after a change of width or font, after an edit, and after a clear.
void tst_log_view::lines_are_those_of_one_paragraph()
{
    logged_box b;
    b.view->resize(153, 106);  // the window's box
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    b.view->set_shown_limits(2000, 4000);
    std::uint64_t x = 5;
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            b.log.append_value(static_cast<std::uint8_t>(x >> 56));
        }
    };
    auto check = [&](const char* when) {
        // The scroll bar counts the lines of paragraphs not laid out yet as the box gives them.
        const int counted = b.view->document()->lineCount();
        int longest = 0;
        const QStringList box = shown_lines(*b.view, &longest);
        const QString text = QString::fromStdString(b.log.text().substr(b.view->shown_begin()));
        const QStringList want = one_paragraph_lines(*b.view, text);
        if (box != want) {
            qWarning("%s: %lld lines in the box, %lld in one paragraph", when, qlonglong(box.size()),
                     qlonglong(want.size()));
            for (qsizetype i = 0; i < std::min(box.size(), want.size()); ++i)
                if (box[i] != want[i]) {
                    qWarning("first difference, line %lld: \"%s\" against \"%s\"", qlonglong(i),
                             qPrintable(box[i]), qPrintable(want[i]));
                    break;
                }
            return false;
        }
        if (counted != b.view->lead() + int(want.size())) {
            qWarning("%s: %d lines counted before layout, %lld on the screen", when, counted,
                     qlonglong(b.view->lead() + want.size()));
            return false;
        }
        // A few lines on the screen to a paragraph of the box.
        return longest <= log_view::lines_per_block && b.matches();
    };

    feed(500);
    b.view->sync_now();
    QVERIFY(!b.view->truncated());
    QVERIFY(shown_lines(*b.view).size() > 20);
    QVERIFY(check("first values"));

    feed(1500);
    b.view->sync_now();
    QVERIFY(b.view->truncated());
    QVERIFY(check("after a trim"));

    // As in the window: values in batches, each followed by sync() and a turn of the event loop.
    const std::size_t begin = b.view->shown_begin();
    for (int k = 0; k < 30; ++k) {
        feed(97);
        b.view->sync();
        QTest::qWait(5);
    }
    QTRY_COMPARE(b.view->shown_end(), b.log.size());
    QVERIFY(b.view->shown_begin() > begin);
    QVERIFY(check("after many updates and trims"));

    b.view->resize(211, 106);
    QVERIFY(check("wider"));
    b.view->resize(153, 106);
    QVERIFY(check("narrow again"));
    QFont bigger = b.view->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.5);
    b.view->setFont(bigger);
    QVERIFY(check("in a larger font"));

    // An edit makes its line longer; the next update breaks the lines again from there.
    b.caret_at(30);
    QTest::keyClicks(b.view.get(), "note ");
    feed(50);
    b.view->sync_now();
    QVERIFY(check("after an edit"));

    b.log.clear();
    b.view->sync();
    QVERIFY(check("after a clear"));
    feed(400);
    b.view->sync_now();
    QVERIFY(check("values after a clear"));
}

// The notice's line is never edited, copied or typed into, whatever keys the user presses.
void tst_log_view::notice_stays_out_of_reach()
{
    logged_box b;
    b.view->resize(153, 106);
    QVERIFY(dso::test::make_active(b.view.get()));
    b.view->set_shown_limits(300, 600);
    for (int v = 0; v < 400; ++v) {
        b.log.append_value(static_cast<std::uint8_t>(v));
        if (v % 20 == 19)
            b.view->sync_now();
    }
    auto* notice = b.view->findChild<QLabel*>(QStringLiteral("truncation_notice"));
    QVERIFY(!notice->isVisible());
    const std::string before = b.log.text();
    const std::size_t begin = b.view->shown_begin();

    QTest::keyClick(b.view.get(), Qt::Key_Home, Qt::ControlModifier);  // to the top: the notice shows
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(b.view->textCursor().position(), 1);
    QTest::keyClick(b.view.get(), Qt::Key_Backspace);
    QTest::keyClick(b.view.get(), Qt::Key_Up);
    QTest::keyClick(b.view.get(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(b.view->textCursor().position(), 1);
    QCOMPARE(b.view->textCursor().anchor(), 1);
    QTest::keyClick(b.view.get(), Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(b.log.text(), before);
    QCOMPARE(b.view->lead(), 1);
    QCOMPARE(b.view->document()->firstBlock().text(), QString());
    QVERIFY(notice->isVisible());

    // A click on the notice puts the caret at the start of the text.
    QTest::mouseClick(notice, Qt::LeftButton, {}, notice->rect().center());
    QCOMPARE(b.view->textCursor().position(), 1);
    QTest::keyClicks(b.view.get(), "x");
    QCOMPARE(b.log.text(), before.substr(0, begin) + "x" + before.substr(begin));
    QTest::keyClick(b.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(b.view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString("x" + before.substr(begin)));

    QTest::keyClick(b.view.get(), Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(!notice->isVisible());
    QVERIFY(b.matches());
}

void tst_log_view::edits_across_a_chunk_boundary_data()
{
    QTest::addColumn<int>("before");  // characters selected before the boundary
    QTest::addColumn<int>("after");   // and after it
    QTest::addColumn<QString>("keys");  // typed over the selection; \b Backspace, \x7f Delete

    QTest::newRow("type over it") << 3 << 4 << QStringLiteral("ab");
    QTest::newRow("delete it") << 5 << 2 << QStringLiteral("\x7f");
    QTest::newRow("backspace the first byte after") << 0 << 1 << QStringLiteral("\b");
    QTest::newRow("enter over the last byte before") << 1 << 0 << QStringLiteral("\n");
    QTest::newRow("Chinese over it") << 2 << 2 << QString::fromUtf8("数据");
}

// The log keeps its text in chunks; an edit in the box that spans the place where one chunk
// ends and the next begins lands in the log exactly as typed.
void tst_log_view::edits_across_a_chunk_boundary()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, keys);

    logged_box b;
    std::vector<std::uint8_t> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i * 37);
    while (b.log.size() < receive_log::chunk_bytes + 3000)
        b.log.append_values(values.data(), values.size());
    b.view->sync_now();
    std::size_t boundary = 0;
    b.log.for_each_piece([&](std::string_view p) {
        boundary = p.size();
        return false;
    });
    QVERIFY(boundary > b.view->shown_begin() && boundary < b.view->shown_end());

    // Box positions of log bytes (all ASCII here): the text before, and the display breaks;
    // the selection starts after a break at its first byte and ends before one at its end.
    const std::string text = b.log.text();
    auto pos_of = [&](std::size_t byte, bool after_break) {
        const auto& br = b.view->display_breaks();
        const auto k = after_break ? std::upper_bound(br.begin(), br.end(), byte) : std::lower_bound(br.begin(), br.end(), byte);
        return b.view->lead() + static_cast<int>(byte - b.view->shown_begin()) + static_cast<int>(k - br.begin());
    };
    QTextCursor c = b.view->textCursor();
    c.setPosition(pos_of(boundary - std::size_t(before), true));
    c.setPosition(pos_of(boundary + std::size_t(after), false), QTextCursor::KeepAnchor);
    b.view->setTextCursor(c);
    QCOMPARE(c.selectedText().remove(QChar::ParagraphSeparator),
             QString::fromStdString(text.substr(boundary - std::size_t(before), std::size_t(before + after))));
    type(b.view.get(), keys);

    // Backspace and Delete take out the selection; Enter is CR LF.
    std::string typed = keys.toStdString();
    if (keys == QStringLiteral("\b") || keys == QStringLiteral("\x7f"))
        typed.clear();
    else if (keys == QStringLiteral("\n"))
        typed = "\r\n";
    const std::size_t from = boundary - std::size_t(before);
    const std::size_t len = std::size_t(before + after);
    QVERIFY(b.log.text() == text.substr(0, from) + typed + text.substr(from + len));
    QVERIFY(b.matches());
}

// While the user reads further up, the scroll bar's range grows by every line the values
// make, whether they start paragraphs of the box or only lengthen the last one.
void tst_log_view::scroll_range_counts_lines_not_laid_out()
{
    logged_box b;
    b.view->resize(153, 106);
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i)
            b.log.append_value(static_cast<std::uint8_t>(100 + i % 100));
        b.view->sync_now();
    };
    feed(600);
    QScrollBar* sb = b.view->verticalScrollBar();
    sb->triggerAction(QAbstractSlider::SliderToMinimum);  // the user goes to the top
    QCOMPARE(sb->value(), 0);
    feed(300);
    int grown = 0;
    for (int i = 0; i < 400 && grown < 3; ++i) {
        const int lines = b.view->document()->lineCount(), blocks = b.view->document()->blockCount();
        const int max = sb->maximum();
        feed(1);
        const int more = b.view->document()->lineCount() - lines;
        QCOMPARE(sb->maximum() - max, more);
        if (more > 0 && b.view->document()->blockCount() == blocks)
            ++grown;
    }
    QCOMPARE(grown, 3);
    QCOMPARE(sb->value(), 0);
    QVERIFY(b.matches());
}

void tst_log_view::following_lays_out_only_what_it_shows_data()
{
    QTest::addColumn<int>("per_update");  // values between two updates
    QTest::newRow("115200 baud: appends and trims") << 355;
    QTest::newRow("1.2 MB/s: each update starts the box again") << 36900;
}

// The box holds thousands of lines and each update brings a screenful or more; while the view
// follows, the lines laid out for an update are only those it then shows (and the one just
// above them, by which the scroll range is measured), not the ones it scrolled past.
void tst_log_view::following_lays_out_only_what_it_shows()
{
    QFETCH(int, per_update);
    logged_box b;
    b.view->resize(153, 106);  // the window's box
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    const QRect view = b.view->viewport()->rect();
    std::mt19937 rng(3);
    std::vector<std::uint8_t> batch(static_cast<std::size_t>(per_update));
    for (int update = 0; update < 30; ++update) {
        // Lines from before this update are marked; what it brings in is not.
        for (QTextBlock k = b.view->document()->firstBlock(); k.isValid(); k = k.next())
            k.setUserState(1);
        for (auto& v : batch)
            v = static_cast<std::uint8_t>(rng());
        b.log.append_values(batch.data(), batch.size());
        b.view->sync_now();
        QCoreApplication::processEvents();  // the paint
        int new_lines = 0;
        std::vector<QTextBlock> laid;
        for (QTextBlock k = b.view->document()->firstBlock(); k.isValid(); k = k.next()) {
            if (k.userState() == 1)
                continue;
            new_lines += k.lineCount();
            if (k.layout()->lineCount() > 0)
                laid.push_back(k);
        }
        QVERIFY(new_lines > 3 * view.height() / b.view->fontMetrics().height());
        QVERIFY(!laid.empty());
        for (const QTextBlock& k : laid) {
            // From its first line to its last, a paragraph laid out reaches into the view or
            // stands just above it.
            QTextCursor end(k);
            end.movePosition(QTextCursor::EndOfBlock);
            const QRect first = b.view->cursorRect(QTextCursor(k)), last = b.view->cursorRect(end);
            QVERIFY2(last.bottom() >= view.top() - first.height() && first.top() <= view.bottom(),
                     qPrintable(QStringLiteral("update %1: paragraph %2 of %3 laid out, %4 to %5 px from the view's top")
                                    .arg(update).arg(k.blockNumber()).arg(b.view->document()->blockCount())
                                    .arg(first.top()).arg(last.bottom())));
        }
    }
    QCOMPARE(b.view->verticalScrollBar()->value(), b.view->verticalScrollBar()->maximum());
    QVERIFY(b.matches());
}

void tst_log_view::screen_shows_the_box_as_drawn_data()
{
    QTest::addColumn<int>("per_update");   // values between two updates
    QTest::addColumn<int>("page_ups");     // the reader's clicks above the slider first
    QTest::addColumn<int>("bar_paints");   // how often the bar may be painted meanwhile; -1: no bound
    // Following a long log the slider stays at its smallest at the bottom: nothing to paint.
    QTest::newRow("following at 115200 baud") << 355 << 0 << 0;
    QTest::newRow("following at 1.2 MB/s") << 36900 << 0 << 0;
    // Scrolled up, the range grows under a value that stays: the slider creeps up.
    QTest::newRow("scrolled up a little") << 355 << 3 << -1;
    QTest::newRow("scrolled up to the middle") << 355 << 100 << -1;
}

// Updates repaint only what changed on the screen, the scroll bar included; whatever they
// leave alone must still be right, so the box on the screen is the box drawn whole, after
// every update, following or not.
void tst_log_view::screen_shows_the_box_as_drawn()
{
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        QSKIP("Wayland hands no program the screen's pixels; the X11 run compares them");
    QFETCH(int, per_update);
    QFETCH(int, page_ups);
    QFETCH(int, bar_paints);
    logged_box b;
    b.view->resize(153, 106);
    b.view->setCursorWidth(0);  // a blinking caret would differ between the two
    QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
    QScrollBar* sb = b.view->verticalScrollBar();
    std::mt19937 rng(5);
    std::vector<std::uint8_t> batch(static_cast<std::size_t>(per_update));
    auto update = [&] {
        for (auto& v : batch)
            v = static_cast<std::uint8_t>(rng());
        b.log.append_values(batch.data(), batch.size());
        b.view->sync_now();
    };
    auto on_screen = [&] {
        return b.view->screen()->grabWindow(b.view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    paint_counter bar(sb);
    bar.counting = false;
    auto drawn = [&] {
        const bool counting = bar.counting;
        bar.counting = false;  // the drawing's own paint is not one on the screen
        const QImage img = b.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        bar.counting = counting;
        return img;
    };

    for (int k = 0; k < 20; ++k)  // a long log: the slider at its smallest
        update();
    QTRY_VERIFY(on_screen() == drawn());
    for (int k = 0; k < page_ups; ++k)
        sb->triggerAction(QAbstractSlider::SliderPageStepSub);
    QTRY_VERIFY(on_screen() == drawn());
    const int value = sb->value();

    bar.counting = true;
    for (int k = 0; k < 30; ++k) {
        update();
        QTRY_VERIFY2(on_screen() == drawn(), qPrintable(QStringLiteral("update %1").arg(k)));
    }
    if (page_ups == 0)
        QCOMPARE(sb->value(), sb->maximum());
    else
        QCOMPARE(sb->value(), value);  // the reader's place is kept
    if (bar_paints >= 0)
        QVERIFY2(bar.paints <= bar_paints, qPrintable(QStringLiteral("%1 paints").arg(bar.paints)));
    else
        QVERIFY(bar.paints > 0);  // the slider did move
    QVERIFY(b.matches());
}

QTEST_MAIN(tst_log_view)
#include "tst_log_view.moc"
