// SPDX-License-Identifier: MIT
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dialogs.h"
#include "file_io.h"
#include "log_lines.h"
#include "log_text.h"
#include "log_view.h"
#include "window_focus.h"
#include "scope_state.h"
#include "wave_file.h"

using dso::line_index;
using dso::log_view;
using dso::receive_log;

namespace {

QString qstr(const std::u16string& s)
{
    // QChar and char16_t are both one UTF-16 unit, so the units are taken over without conversion.
    // The QString makes its own copy and may outlive s.
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// Where the lines of `text` start, laid out as one text in `font` at `width`: each paragraph
// (between line breaks) by one QTextLayout, with the box's text option.
std::vector<std::size_t> one_layout_starts(const std::string& text, const QFont& font, qreal width)
{
    // The first line starts at byte 0 even when the text is empty, so the list has at least one
    // entry.
    std::vector<std::size_t> out{0};
    const auto* b = dso::log_text::bytes_of(text);
    auto paragraph = [&](std::size_t from, std::size_t to) {
        const std::string_view part = std::string_view(text).substr(from, to - from);
        std::u16string u;
        dso::log_text::append_text(u, part);
        QTextLayout layout(qstr(u), font);
        layout.setTextOption(log_view::text_option());
        // The layout counts UTF-16 units, the log counts UTF-8 bytes, and the walker leads from
        // one to the other. It starts at `from`, so its bytes are places in the whole text. In "数据
        // 1" the "1" is unit 3 of the paragraph but byte 7.
        dso::log_text::walker w(part, from);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A line at unit 0 is the paragraph's own start, which is already in the list: as the
            // first 0, or pushed when the line break before it was passed.
            if (line.textStart() > 0 && w.walk_to(static_cast<std::size_t>(line.textStart())))
                out.push_back(w.byte());
        }
        layout.endLayout();
    };
    std::size_t para = 0;
    // The step is the length of the character just read, so a break of two bytes is passed as one.
    // For "1\r\n2 " the first paragraph is byte 0 alone, the break at 1 takes two bytes, and the
    // starts are 0 and 3.
    for (std::size_t i = 0; i < text.size();) {
        const dso::log_text::box_char c = dso::log_text::next(b + i, b + text.size());
        if (c.cp == dso::log_text::line_break) {
            paragraph(para, i);
            i += c.bytes;
            para = i;
            out.push_back(i);
        } else {
            i += c.bytes;
        }
    }
    // The last paragraph has no break behind it to trigger the call above. After a text that ends
    // in a break it is empty and adds nothing, as its start is already in the list.
    paragraph(para, text.size());
    return out;
}

std::vector<std::size_t> index_starts(const line_index& ix)
{
    // Same form as one_layout_starts, with the leading 0, so that the two lists can be compared as
    // they are.
    std::vector<std::size_t> out{0};
    for (std::size_t s = ix.next_start(0); s != line_index::npos; s = ix.next_start(s))
        out.push_back(s);
    return out;
}

std::string random_values(std::mt19937& rng, std::size_t n)
{
    std::string s;
    // Four characters hold the longest value text, three digits and the blank. value_text returns
    // how many of them it used, and append takes just those.
    char buf[4];
    for (std::size_t i = 0; i < n; ++i)
        s.append(buf, receive_log::value_text(static_cast<std::uint8_t>(rng() & 0xFF), buf));
    return s;
}

void append_random(receive_log& log, std::mt19937& rng, std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    // Bytes are drawn evenly from 0 to 255. As text they take 2 to 4 bytes each with the blank,
    // about 3.6 on average. The caller still has to tell its index or box that the log has grown.
    for (auto& x : v)
        x = static_cast<std::uint8_t>(rng() & 0xFF);
    log.append_values(v.data(), v.size());
}

// Text a user may type or paste: values, blanks, line breaks, Chinese, a long word, letters.
std::string random_edit_text(std::mt19937& rng)
{
    static const std::vector<std::string> parts{"7", "12 ", " ", "  ", "\r\n", "数据", "😀", "abc ",
                                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "255 0 ", "\t"};
    std::string s;
    // The count runs from 0, 1 or 2 down to 0, so one to three parts are joined and the text is
    // not empty.
    for (int k = static_cast<int>(rng() % 3); k >= 0; --k)
        s += parts[rng() % parts.size()];
    return s;
}

// A receive log with its box, shown on the screen as in the window.
struct logged_box {
    // The view is built on this log, so the log is declared first: members are destroyed in
    // reverse order, and the view is gone before the log it works on.
    receive_log log;
    std::unique_ptr<log_view> view;

    // The default size is 153 by 106 pixels, a small box with few values to a line, so that short
    // logs already wrap and scroll.
    explicit logged_box(const std::string& text = {}, QSize size = QSize(2295 / 15, 1590 / 15))
    {
        if (!text.empty())
            log.assign(text);
        // The text is in the log before the view exists, so this is the view's starting content
        // and not an edit that it could undo.
        view = std::make_unique<log_view>(log);
        view->resize(size);
        view->show();
        dso::test::make_active(view.get());  // the caret shows in the active window only
        view->setFocus();
        // Showing and resizing take effect through events. They are handled first, so that the
        // sync after them works with the box's final width.
        QApplication::processEvents();
        view->sync_now();
    }

    std::vector<std::size_t> reference() const
    {
        // Font and width come from the view itself. The result holds for the log as it is now and
        // is worked out over the whole text, so tests keep it while the log stays unchanged and
        // ask again after a change.
        return one_layout_starts(log.text(), view->font(), view->line_width());
    }

    // The lines of the reference layout from line `first` on, as the box shows them.
    QStringList reference_lines(const std::vector<std::size_t>& starts, std::size_t first) const
    {
        QStringList out;
        const std::string t = log.text();
        for (std::size_t i = first; i < starts.size() && out.size() < view->visible_lines(); ++i) {
            // A line ends where the next one starts, and the last one ends with the text.
            const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : t.size();
            std::string_view line = std::string_view(t).substr(starts[i], end - starts[i]);
            // The bytes of a line include its line break, which the box does not show as text: "12
            // \r\n" becomes "12 ". CR LF goes in one step, a lone CR or LF as one byte.
            while (line.ends_with('\n') || line.ends_with('\r'))
                line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
            std::u16string u;
            dso::log_text::append_text(u, line);
            out << qstr(u);
        }
        return out;
    }
};

void type(QWidget* w, const QString& keys)
{
    // Control characters stand for the keys that have no text here: "\n" for Return, "\b" for
    // Backspace, "\x7f" for Delete. Other ASCII characters go in as key clicks.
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
            // A character beyond 16 bits is two units. The first is passed over, and when the
            // second comes the pair is sent as one commit, since half a pair is no character.
            continue;
        } else {
            QString commit(c);
            if (c.isLowSurrogate())
                commit = keys.mid(keys.indexOf(c) - 1, 2);
            // Characters outside ASCII arrive as an input method delivers them, as committed text
            // without key presses. This takes another way into the view than keyClicks.
            QInputMethodEvent e;
            e.setCommitString(commit);
            QApplication::sendEvent(w, &e);
        }
    }
}

QRect slider_rect(QScrollBar* sb)
{
    // Where the slider lies is up to the style, which needs the bar's whole state to work it out.
    // QScrollBar's own function to fill such an option is protected, so the fields are copied by
    // hand.
    QStyleOptionSlider opt;
    opt.initFrom(sb);
    opt.subControls = QStyle::SC_All;
    opt.orientation = sb->orientation();
    opt.minimum = sb->minimum();
    opt.maximum = sb->maximum();
    opt.sliderPosition = sb->sliderPosition();
    opt.sliderValue = sb->value();
    opt.singleStep = sb->singleStep();
    opt.pageStep = sb->pageStep();
    opt.upsideDown = sb->invertedAppearance();
    // The rectangle is in the bar's own coordinates, ready for mouse events sent to the bar. It is
    // true for the current value only, so it must be asked for again after a scroll.
    return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, sb);
}

} // namespace

// The tests hold the incremental index and the box against one plain layout of the whole text, or
// a changed index against a fresh one. Random steps come from fixed seeds, so a failure shows up
// again in the next run.
class tst_log_view : public QObject {
    Q_OBJECT

private slots:
    void index_matches_one_layout_data();
    void index_matches_one_layout();
    void index_takes_edits_across_chunks();
    void edits_in_equal_values_are_walked_in_slices();
    void appends_follow_the_end();
    void scrolled_back_stays_on_its_text();
    void clear_shows_one_blank();
    void user_edits_reach_the_log_data();
    void user_edits_reach_the_log();
    void typing_lands_after_values_not_yet_shown();
    void undo_cut_and_paste_reach_the_log();
    void selection_with_mouse_and_shift_keys();
    void ctrl_home_shows_the_first_values();
    void page_keys_wheel_and_bar_land_where_one_layout_says();
    void edit_near_the_start_is_saved();
    void copy_too_large_is_refused();
    void screen_reader_gets_the_text_around_the_caret();
};

void tst_log_view::index_matches_one_layout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("seed");
    // The box is 153 pixels wide, and its text loses the margin on both sides.
    QTest::newRow("the window's box") << 2295 / 15 - 2 * log_view::margin << 1;
    QTest::newRow("narrower than a long word") << 60 << 2;
    QTest::newRow("wide") << 400 << 3;
}

// Random appends, edits, clears and moves; after each step the index holds the lines of one
// layout of the whole text, and lines, bytes and columns go back and forth.
void tst_log_view::index_matches_one_layout()
{
    QFETCH(int, width);
    QFETCH(int, seed);
    const QFont font = QApplication::font();
    receive_log log;
    line_index ix(log, 4);  // samples close together, so the steps cross many of them
    // Index and reference must measure with the same font and width, or their lines could not
    // agree.
    ix.set_measure(log_view::measure_for(font, width));
    std::mt19937 rng(static_cast<unsigned>(seed));
    for (int step = 0; step < 400; ++step) {
        // Of ten draws, 0 to 3 append, 4 to 7 replace, 8 may clear, and the rest only ask
        // questions. A log under 8 bytes is grown whatever the draw.
        const auto what = rng() % 10;
        std::string did;
        if (what < 4 || log.size() < 8) {
            append_random(log, rng, 1 + rng() % 60);
            // The log is changed first and the index told afterwards, here and below. The index is
            // given no text, only that or where the log changed.
            ix.appended();
            did = "append";
        } else if (what < 8) {
            // Places are bytes, so an edit may start or end inside a character such as 数 and leave
            // broken UTF-8 behind; index and reference must agree on that too. A place equal to
            // the size is the end, and the length is cut to what is left.
            const std::size_t pos = rng() % (log.size() + 1);
            const std::size_t len = std::min<std::size_t>(rng() % 12, log.size() - pos);
            const std::string with = random_edit_text(rng);
            QVERIFY(log.replace(pos, len, with));
            // The index gets the old length and the new one: from place and difference follows how
            // far the text behind the edit has moved.
            ix.replaced(pos, len, with.size());
            did = "replace at " + std::to_string(pos);
        } else if (what == 8 && (log.size() > 5000 || rng() % 8 == 0)) {
            // Each step lays out the whole text once, so the log must stay small. Above 5000 bytes
            // a draw of 8 clears it for certain, below that one time in eight.
            log.clear();
            ix.reset();
            did = "clear";
        } else {
            // A move: a line, its start and back; a byte, its line, its column and back.
            const std::uint64_t line = rng() % ix.line_count();
            const std::size_t s = ix.line_start(line);
            QCOMPARE(ix.line_of(s), line);
            const std::size_t b = rng() % (log.size() + 1);
            const std::uint64_t bl = ix.line_of(b);
            const std::size_t bs = ix.line_start(bl);
            // Line bl must begin at or before the byte it was found for; the column below is
            // counted from there.
            QVERIFY(bs <= b);
            const std::size_t col = ix.column_of(bs, b);
            const std::size_t back = ix.byte_at_column(bs, col);
            // A byte inside a character or a line break goes to where that character starts.
            QVERIFY2(back <= b && ix.column_of(bs, back) == col, qPrintable(QString::number(b)));
            did = "move";
        }
        const std::vector<std::size_t> want = one_layout_starts(log.text(), font, width);
        const std::vector<std::size_t> have = index_starts(ix);
        if (have != want) {
            // Only the first difference matters, as one wrong start usually shifts those after it.
            // The message gives -1 for a list that ended early, and 120 bytes of text from 40
            // bytes before the expected start.
            std::size_t k = 0;
            while (k < have.size() && k < want.size() && have[k] == want[k])
                ++k;
            QFAIL(qPrintable(QStringLiteral("step %1 (%2): line %3 starts at %4, one layout says %5; text %6")
                                 .arg(step)
                                 .arg(QString::fromStdString(did))
                                 .arg(k)
                                 .arg(k < have.size() ? qlonglong(have[k]) : -1)
                                 .arg(k < want.size() ? qlonglong(want[k]) : -1)
                                 .arg(QString::fromUtf8(log.text().substr(k < want.size() && want[k] > 40 ? want[k] - 40 : 0, 120)))));
        }
        // The list above came from going from start to start. The count, and the starts asked for
        // by line number below, are other ways into the index and could be wrong while the list is
        // right.
        QCOMPARE(ix.line_count(), static_cast<std::uint64_t>(want.size()));
        for (int probe = 0; probe < 4; ++probe) {
            const std::size_t n = rng() % want.size();
            QCOMPARE(ix.line_start(n), want[n]);
        }
    }
}

// A log of more than one chunk: edits on both sides of a chunk boundary leave the index as a
// fresh one over the same text.
void tst_log_view::index_takes_edits_across_chunks()
{
    const QFont font = QApplication::font();
    const dso::line_measure m = log_view::measure_for(font, 2295 / 15 - 2 * log_view::margin);
    std::mt19937 rng(7);
    receive_log log;
    // The count is for 3 bytes a value, but they average about 3.6, so the text runs past the
    // first chunk by more than 4096 bytes and edits around the boundary have text on both sides.
    log.assign(random_values(rng, (receive_log::chunk_bytes + 4096) / 3));
    line_index ix(log);
    ix.set_measure(m);
    for (int step = 0; step < 40; ++step) {
        // Places run from 50 bytes before the boundary to 49 after it, and up to 79 bytes are
        // taken out. An edit 10 bytes before the boundary with length 30 removes text from both
        // chunks.
        const std::size_t pos = receive_log::chunk_bytes - 50 + rng() % 100;
        const std::size_t len = rng() % 80;
        // Every fifth step puts in a bare line break, which starts a new paragraph at the
        // boundary.
        const std::string with = step % 5 == 0 ? std::string("\r\n") : random_edit_text(rng);
        QVERIFY(log.replace(pos, len, with));
        ix.replaced(pos, len, with.size());
        append_random(log, rng, rng() % 300);
        ix.appended();
        line_index fresh(log);
        fresh.set_measure(m);
        QCOMPARE(ix.line_count(), fresh.line_count());
        const std::uint64_t around = fresh.line_of(pos);
        // Forty lines on either side of the edit are checked one by one. The numbers are unsigned,
        // so near the start the range begins at 0, where a plain subtraction would wrap round.
        for (std::uint64_t n = around > 40 ? around - 40 : 0; n < std::min(fresh.line_count(), around + 40); ++n)
            QCOMPARE(ix.line_start(n), fresh.line_start(n));
        // Random lines from the whole text catch errors far from the edit, for example starts that
        // were not moved by its change in length.
        for (int probe = 0; probe < 20; ++probe) {
            const std::uint64_t n = rng() % fresh.line_count();
            QCOMPARE(ix.line_start(n), fresh.line_start(n));
        }
    }
    // The samples are a few percent of the text.
    QVERIFY2(ix.memory_bytes() < log.size() / 20, qPrintable(QString::number(ix.memory_bytes())));
}

// In a long run of equal values the lines after an edit never meet the old ones again: the
// edit walks a bounded number of lines, the rest is walked in slices, and then the index is
// as a fresh one, also with edits made meanwhile before and after where the walk stands.
void tst_log_view::edits_in_equal_values_are_walked_in_slices()
{
    const dso::line_measure m = log_view::measure_for(QApplication::font(), 2295 / 15 - 2 * log_view::margin);
    receive_log log;
    std::string flat;
    // 400000 times 4 bytes make a text of 1.6 million bytes without a single line break, so
    // nothing stops a shifted line start from carrying on to the end.
    for (int i = 0; i < 400000; ++i)
        flat += "128 ";
    log.assign(flat);
    line_index ix(log);
    ix.set_measure(m);
    auto edit = [&](std::size_t pos, std::size_t len, const std::string& with) {
        // A failed check in a lambda leaves the lambda and not the test, but the test still counts
        // as failed.
        QVERIFY(log.replace(pos, len, with));
        ix.replaced(pos, len, with.size());
    };
    auto same_as_fresh = [&] {
        // The fresh index is built from the log as it stands, so the comparison holds only once
        // the repair has finished.
        line_index fresh(log);
        fresh.set_measure(m);
        QCOMPARE(ix.line_count(), fresh.line_count());
        QCOMPARE(index_starts(ix), index_starts(fresh));
    };
    // A value that takes a line's room of one of the others, but not its place.
    edit(0, 0, "12 ");
    // With n values to a line, the old starts lie at multiples of 4n and move to 4nk + 3. The new
    // first line holds "12 " and n - 1 values, so the new starts are 4nk - 1. The two rows stay 4
    // bytes apart, and the edit returns with lines still to walk.
    QVERIFY(ix.repairing());
    // repair does one slice and returns true while more is left. One slice puts the walk between
    // start and middle, which the edits after it rely on.
    QVERIFY(ix.repair(5000));
    edit(log.size() / 2, 0, "99");  // past where the walk stands
    // This falls into the next to last value, close to the end, so the walk has to take in changed
    // text there as well.
    edit(log.size() - 7, 0, "1");
    int slices = 0;
    while (ix.repair(5000))
        ++slices;
    // Several slices must still have been needed after the first, otherwise the work was done in
    // one go and the edits in between tested nothing.
    QVERIFY(slices > 2);
    same_as_fresh();
    // An edit before where the walk stands, and appends meanwhile.
    edit(0, 3, "");
    // Taking "12 " out again shifts the lines a second time. After one slice the walk stands
    // beyond byte 5, where the next edit falls.
    QVERIFY(ix.repair(5000));
    // The text starts "128 128 ", so this drops the 2 of the second value and leaves "128 18 ".
    // Lines already walked are out of date again.
    edit(5, 1, "");
    log.append_value(128);
    ix.appended();
    // The work is done in the condition; the loop runs until a slice reports that nothing is left.
    while (ix.repair(5000)) {
    }
    same_as_fresh();
}

void tst_log_view::appends_follow_the_end()
{
    logged_box b;
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        append_random(b.log, rng, 50 + rng() % 400);
        // sync_now takes in the new values at once, with no wait for the update interval, so the
        // checks below see the result.
        b.view->sync_now();
        const std::vector<std::size_t> want = b.reference();
        QCOMPARE(b.view->lines().line_count(), static_cast<std::uint64_t>(want.size()));
        const auto vis = static_cast<std::size_t>(b.view->visible_lines());
        // The last lines fill the box: with 30 lines and room for 6, the top line is 24. If the
        // text has fewer lines than the box, the top is 0.
        const std::size_t top = want.size() > vis ? want.size() - vis : 0;
        QCOMPARE(b.view->top_line(), static_cast<std::uint64_t>(top));
        QCOMPARE(b.view->shown_lines(), b.reference_lines(want, top));
        QScrollBar* sb = b.view->verticalScrollBar();
        QCOMPARE(sb->value(), sb->maximum());
    }
    // sync() keeps at most one update per interval, and the last one still arrives.
    append_random(b.log, rng, 300);
    b.view->sync();
    append_random(b.log, rng, 300);
    b.view->sync();
    // The second sync may come too soon to be carried out at once. Its values have to arrive
    // through the event loop, which this check keeps running while it waits.
    QTRY_COMPARE(b.view->lines().indexed_size(), b.log.size());
    // A backlog of many megabytes is taken in slices between events, and then followed: 32 MB
    // are more than any machine indexes in one update's few ms.
    while (b.log.size() < 128 * log_view::catch_up_bytes)
        append_random(b.log, rng, 4092);
    b.view->sync_now();
    // Even sync_now must return with part of the backlog open, which shows that a large one does
    // not hold up the window.
    QVERIFY(b.view->lines().indexed_size() < b.log.size());
    QTRY_COMPARE(b.view->lines().indexed_size(), b.log.size());
    // Only the last line is compared, as the rest has been checked on small logs. It proves that
    // the view went on following while it caught up.
    QCOMPARE(b.view->shown_lines().last(), b.reference_lines(b.reference(), b.reference().size() - 1).first());
}

void tst_log_view::scrolled_back_stays_on_its_text()
{
    std::mt19937 rng(4);
    logged_box b(random_values(rng, 3000));
    QTest::keyClick(b.view.get(), Qt::Key_Home, Qt::ControlModifier);
    // From the top five pages down: away from both ends, so neither the start nor the following of
    // the end can hide a jump.
    for (int k = 0; k < 5; ++k)
        QTest::keyClick(b.view.get(), Qt::Key_PageDown);
    QVERIFY(!b.view->following());
    // The place is noted as a byte of the log. Appends come behind it, so both this byte and the
    // text shown from it must stay exactly as they are.
    const std::size_t top = b.view->top_byte();
    const QStringList shown = b.view->shown_lines();
    for (int k = 0; k < 10; ++k) {
        append_random(b.log, rng, 500);
        b.view->sync_now();
        QCOMPARE(b.view->top_byte(), top);
        QCOMPARE(b.view->shown_lines(), shown);
    }
    // Back at the end, it follows again.
    QTest::keyClick(b.view.get(), Qt::Key_End, Qt::ControlModifier);
    QVERIFY(b.view->following());
    append_random(b.log, rng, 500);
    b.view->sync_now();
    QScrollBar* sb = b.view->verticalScrollBar();
    QCOMPARE(sb->value(), sb->maximum());
    QCOMPARE(b.view->shown_lines().last(), b.reference_lines(b.reference(), b.reference().size() - 1).first());
}

void tst_log_view::clear_shows_one_blank()
{
    logged_box b("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 ");
    // The typed letter gives the undo history something to take back; without it the undo further
    // down would have nothing to do in any case.
    type(b.view.get(), QStringLiteral("x"));
    b.log.clear();
    b.view->sync();  // a clear shows at once
    // A cleared log is not empty but holds a single blank, so the box has one line with that blank
    // in it.
    QCOMPARE(b.view->shown_lines(), QStringList{QStringLiteral(" ")});
    QCOMPARE(b.view->lines().line_count(), 1u);
    // Nothing typed before the clear can be undone into the new text.
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier);
    // The undo found nothing, so the clear has dropped the history. Its old places would have
    // pointed into text that is gone.
    QCOMPARE(b.log.text(), std::string(" "));
}

void tst_log_view::user_edits_reach_the_log_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("caret");  // a byte of the log
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("log");
    QTest::newRow("type at the end") << "1 2 3 " << 6 << "ab" << "1 2 3 ab";
    QTest::newRow("type in the middle") << "1 2 3 " << 2 << "x" << "1 x2 3 ";
    QTest::newRow("enter is CR LF") << "1 2 3 " << 2 << "\n" << "1 \r\n2 3 ";
    QTest::newRow("enter at the end, twice") << "1 2 " << 4 << "\n\n" << "1 2 \r\n\r\n";
    QTest::newRow("backspace") << "1 2 3 " << 2 << "\b" << "12 3 ";
    QTest::newRow("delete") << "1 2 3 " << 0 << "\x7f" << " 2 3 ";
    QTest::newRow("backspace at the start does nothing") << "1 2 " << 0 << "\b" << "1 2 ";
    // Enter put in two bytes, CR and LF, and one Backspace takes out both, which brings the text
    // back to its start.
    QTest::newRow("enter, then backspace over it") << "1 2 3 " << 2 << "\n\b" << "1 2 3 ";
    // CR is byte 1 and LF byte 2, so byte 3 is the start of the second line.
    QTest::newRow("type on the second line") << "1\r\n2 " << 3 << "z" << "1\r\nz2 ";
    QTest::newRow("delete a CR LF line break") << "1\r\n2 " << 1 << "\x7f" << "12 ";
    QTest::newRow("backspace a CR LF line break") << "1\r\n2 " << 3 << "\b" << "12 ";
    // The two characters take 3 bytes each and the blank one, so byte 7 lies just before the "1".
    QTest::newRow("after Chinese text") << "数据 1 " << 7 << "x" << "数据 x1 ";
    QTest::newRow("backspace a Chinese char") << "数据 1 " << 6 << "\b" << "数 1 ";
    // The character takes 4 bytes and two UTF-16 units; with the blank, byte 5 lies before the
    // "1". A caret counted in units would land elsewhere.
    QTest::newRow("after a char beyond 16 bits") << "😀 1 " << 5 << "x" << "😀 x1 ";
    QTest::newRow("Chinese through the input method") << "1 2 " << 2 << "数据" << "1 数据2 ";
    // The bytes are 1, CR, X, LF, and the caret at 3 is behind the X. Without it CR and LF meet
    // and count as one line break, so the edit changes the meaning of bytes on both sides of it.
    QTest::newRow("taking out what parts a lone CR and LF") << "1\rX\n2 " << 3 << "\b" << "1\r\n2 ";
}

void tst_log_view::user_edits_reach_the_log()
{
    QFETCH(QString, start);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QString, log);
    logged_box b(start.toStdString());
    b.view->set_caret(static_cast<std::size_t>(caret));
    type(b.view.get(), keys);
    QCOMPARE(QString::fromStdString(b.log.text()), log);
    // The log may be right while the index is not, so its lines are compared too after the edit.
    QCOMPARE(index_starts(b.view->lines()), b.reference());
}

void tst_log_view::typing_lands_after_values_not_yet_shown()
{
    logged_box b("1 ");
    b.view->set_caret(2);
    b.log.append_value(2);
    b.log.append_value(3);  // arrived, not yet in the box
    // The caret stood at the end of what the box knew. The edit must take in the two waiting
    // values first and keep the caret at the end; otherwise the log would read "1 x2 3 ".
    QTest::keyClicks(b.view.get(), "x");
    QCOMPARE(b.log.text(), std::string("1 2 3 x"));
    // A caret inside the text stays with its text.
    b.view->set_caret(1);
    b.log.append_value(4);
    b.view->sync_now();
    QTest::keyClicks(b.view.get(), "y");
    QCOMPARE(b.log.text(), std::string("1y 2 3 x4 "));
    QCOMPARE(index_starts(b.view->lines()), b.reference());
}

void tst_log_view::undo_cut_and_paste_reach_the_log()
{
    logged_box b("10 20 30 40 ");
    b.view->set_caret(3);
    // The caret is before "20 ", and three steps to the right with Shift select its three bytes.
    QTest::keyClick(b.view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(b.view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(b.view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(b.view.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("10 30 40 "));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("20 "));
    QTest::keyClick(b.view.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(b.view.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("10 30 40 20 "));
    // Two key presses in a row, which the first undo below takes back together.
    type(b.view.get(), QStringLiteral("77"));
    QCOMPARE(b.log.text(), std::string("10 30 40 20 77"));
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier);  // the typing, as one step
    QCOMPARE(b.log.text(), std::string("10 30 40 20 "));
    // The second undo takes back the paste, a step of its own apart from the typing.
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("10 30 40 "));
    // Values received meanwhile are never taken back.
    b.log.append_value(5);
    b.view->sync_now();
    // This undoes the cut and puts "20 " back at byte 3. The 5 was appended behind that place, so
    // the place still holds and the new value stays.
    QTest::keyClick(b.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.log.text(), std::string("10 20 30 40 5 "));
    QTest::keySequence(b.view.get(), QKeySequence(QKeySequence::Redo));
    QCOMPARE(b.log.text(), std::string("10 30 40 5 "));
    // A copy takes the log's text, line breaks as "\n".
    b.log.assign("1\r\n2 ");
    // assign changed the log behind the view's back; the view has to take over the new text before
    // keys can act on it.
    b.view->sync_now();
    QTest::keyClick(b.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(b.view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1\n2 "));
}

void tst_log_view::selection_with_mouse_and_shift_keys()
{
    std::mt19937 rng(5);
    logged_box b(random_values(rng, 400));
    QTest::keyClick(b.view.get(), Qt::Key_Home, Qt::ControlModifier);
    const std::vector<std::size_t> starts = b.reference();
    // A press at the start of the second line and a drag to the start of the fourth.
    QWidget* vp = b.view->viewport();
    // The small offset moves the point just inside the line's first character, near enough to its
    // left edge to hit the caret place before it.
    const QPoint second = b.view->line_origin(1) + QPoint(1, 2);
    const QPoint fourth = b.view->line_origin(3) + QPoint(1, 2);
    QTest::mousePress(vp, Qt::LeftButton, {}, second);
    // The move is built by hand so that it reports the left button as held, which is what makes it
    // a drag for the view.
    QMouseEvent move(QEvent::MouseMove, fourth, vp->mapToGlobal(fourth), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, fourth);
    QCOMPARE(b.view->selection(), std::make_pair(starts[1], starts[3]));
    // Shift+Down takes one more line; Delete takes the selection out of the log.
    QTest::keyClick(b.view.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(b.view->selection(), std::make_pair(starts[1], starts[4]));
    const std::string before = b.log.text();
    QTest::keyClick(b.view.get(), Qt::Key_Delete);
    QCOMPARE(b.log.text(), before.substr(0, starts[1]) + before.substr(starts[4]));
}

// The whole log is in reach: Ctrl+Home in a 2 MB log shows its first values.
void tst_log_view::ctrl_home_shows_the_first_values()
{
    std::mt19937 rng(6);
    logged_box b;
    while (b.log.size() < (std::size_t{2} << 20))
        append_random(b.log, rng, 4092);
    b.view->sync_now();
    QVERIFY(b.view->following());
    QTest::keyClick(b.view.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(b.view->top_line(), 0u);
    QCOMPARE(b.view->caret(), 0u);
    QCOMPARE(b.view->verticalScrollBar()->value(), 0);
    const std::string first = b.log.copy(0, 64);
    // The values are plain ASCII, so bytes and characters agree, and the first 64 bytes are more
    // than the small box shows on a line.
    QVERIFY(QString::fromStdString(first).startsWith(b.view->shown_lines().first()));
    QVERIFY(b.view->verticalScrollBar()->maximum() > 20000);
    // The picture on the screen shows them too, as one layout of each line draws it: with the
    // caret on the first line, and without (lines of values are drawn from their glyphs).
    for (const bool focused : {true, false}) {
        if (!focused)
            b.view->clearFocus();
        QApplication::processEvents();
        // Both pictures are brought to the same pixel format, so that they differ only where the
        // drawing differs.
        const QImage shot = b.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage drawn(shot.size(), QImage::Format_RGB32);
        drawn.fill(b.view->palette().base().color());
        {
            // The painter has a block of its own: it must be finished with the image before the
            // image is read.
            QPainter p(&drawn);
            p.setPen(b.view->palette().text().color());
            const QStringList lines = b.view->shown_lines();
            for (int row = 0; row <= lines.size() && row < lines.size(); ++row) {
                QTextLayout l(lines[row], b.view->font());
                l.beginLayout();
                // The strings are lines already broken by the view. The huge width keeps this
                // layout from breaking them a second time.
                l.createLine().setLineWidth(1e6);
                l.endLayout();
                l.draw(&p, b.view->line_origin(row));
                // With focus the view draws a caret, which stands at byte 0 after Ctrl+Home, so
                // the expected picture needs one at the start of the first row.
                if (focused && row == 0)
                    l.drawCursor(&p, b.view->line_origin(0), 0);
            }
        }
        // Only the height of the visible lines is compared. Below them the expected picture is
        // bare background, while the box may show the upper part of one more line.
        const int h = log_view::margin + b.view->visible_lines() * b.view->fontMetrics().lineSpacing();
        QCOMPARE(shot.copy(0, 0, shot.width(), h), drawn.copy(0, 0, shot.width(), h));
    }
}

void tst_log_view::page_keys_wheel_and_bar_land_where_one_layout_says()
{
    std::mt19937 rng(8);
    logged_box b(random_values(rng, 60000));
    // Nothing in this test changes the log, so one reference serves for all the positions.
    const std::vector<std::size_t> want = b.reference();
    auto shows = [&](std::uint64_t line) {
        return b.view->top_line() == line && b.view->shown_lines() == b.reference_lines(want, line);
    };
    QTest::keyClick(b.view.get(), Qt::Key_Home, Qt::ControlModifier);
    // A page is one line less than the box shows, so the last line of one page is the first of the
    // next. With 6 lines visible, the tops are 5, 10 and 15.
    const auto page = static_cast<std::uint64_t>(b.view->visible_lines() - 1);
    for (std::uint64_t k = 1; k <= 3; ++k) {
        QTest::keyClick(b.view.get(), Qt::Key_PageDown);
        QVERIFY2(shows(k * page), qPrintable(QString::number(b.view->top_line())));
    }
    QTest::keyClick(b.view.get(), Qt::Key_PageUp);
    QVERIFY(shows(2 * page));

    // The wheel: three lines a notch.
    QWidget* vp = b.view->viewport();
    const QPoint mid = vp->rect().center();
    // An angle of 120 is one notch of a common wheel, and the negative sign turns it towards the
    // user, which scrolls down.
    QWheelEvent down(mid, vp->mapToGlobal(mid), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &down);
    QVERIFY2(shows(2 * page + 3), qPrintable(QString::number(b.view->top_line())));

    // The scroll bar: a drag of its slider to the middle, a click below it, its arrows.
    QScrollBar* sb = b.view->verticalScrollBar();
    const QRect handle = slider_rect(sb);
    const QPoint grip = handle.center();
    // The pointer goes straight down from the middle of the slider to half the bar's height, so
    // the slider ends up centred near there.
    const QPoint to(grip.x(), sb->height() / 2);
    QTest::mousePress(sb, Qt::LeftButton, {}, grip);
    QMouseEvent drag(QEvent::MouseMove, to, sb->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sb, &drag);
    QTest::mouseRelease(sb, Qt::LeftButton, {}, to);
    const int middle = sb->value();
    // Which line a pixel stands for depends on the style and the bar's length, so a wide range is
    // accepted. The value itself must then fit exactly with the line at the top.
    QVERIFY2(middle > sb->maximum() / 3 && middle < sb->maximum() * 2 / 3, qPrintable(QString::number(middle)));
    QVERIFY(shows(static_cast<std::uint64_t>(middle)));
    QVERIFY(!b.view->following());

    // The slider has moved with the drag, so its place is worked out anew. A click 3 pixels below
    // it falls into the groove and moves by one page step.
    const QRect below = slider_rect(sb);
    QTest::mouseClick(sb, Qt::LeftButton, {}, QPoint(below.center().x(), below.bottom() + 3));
    QVERIFY(shows(static_cast<std::uint64_t>(middle + sb->pageStep())));
    QTest::mouseClick(sb, Qt::LeftButton, {}, QPoint(sb->width() / 2, sb->height() - 3));  // the down arrow
    QVERIFY(shows(static_cast<std::uint64_t>(middle + sb->pageStep() + 1)));

    // Dragged to the very end, it follows new values again.
    QTest::keyClick(b.view.get(), Qt::Key_End, Qt::ControlModifier);
    // At the end the last line is at the bottom of the box, so the top line is the line count less
    // the visible lines.
    QVERIFY(b.view->following());
    QVERIFY(shows(want.size() - static_cast<std::size_t>(b.view->visible_lines())));
}

// An edit near the start of a long log is in the saved file.
void tst_log_view::edit_near_the_start_is_saved()
{
    std::mt19937 rng(9);
    logged_box b;
    while (b.log.size() < (std::size_t{2} << 20))
        append_random(b.log, rng, 4092);
    b.view->sync_now();
    QTest::keyClick(b.view.get(), Qt::Key_Home, Qt::ControlModifier);
    // The start of the second line, taken before the edit. It lies one byte behind the blank that
    // ends the first line.
    const std::size_t at = b.view->lines().next_start(0);
    QTest::keyClick(b.view.get(), Qt::Key_End);  // the end of the first line, before its blank
    QCOMPARE(b.view->caret(), at - 1);
    // A caret at a wrap could be drawn at the end of one line or the start of the next; here it
    // must be on the first.
    QVERIFY(b.view->caret_rect(b.view->caret()).top() < b.view->line_origin(1).y());
    type(b.view.get(), QStringLiteral("编辑"));
    // The two characters take 3 bytes each, and the seventh byte is the blank that closed the
    // first line before, now pushed behind them.
    QCOMPARE(b.log.copy(at - 1, 7), std::string("编辑 "));
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("w.txt"))).toStdString();
    // step returns true, so the save runs through to its end.
    struct no_cancel : dso::job_control {
        bool step(std::uint64_t, std::uint64_t) override { return true; }
    } job;
    dso::scope_state s{};
    // save_wave_file returns an error that is false when the save went well, hence the negation.
    QVERIFY(!dso::save_wave_file(path, dso::wave_file_head(s), b.log.snapshot(), job));
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // The values and the typed text contain no line break, so the whole log is one line of the
    // file, the fifth.
    const QList<QByteArray> lines = all.split('\n');
    QVERIFY(lines.size() >= 5);
    // chopped takes off the one byte that stands between the log's text and the LF at which the
    // file was split.
    QCOMPARE(lines[4].chopped(1).toStdString(), b.log.text());
    QVERIFY(lines[4].left(64).contains(QByteArray("编辑")));
}

void tst_log_view::copy_too_large_is_refused()
{
    logged_box b;
    const std::string block = random_values(*std::make_unique<std::mt19937>(10), 1 << 18);
    // Replacing nothing at the end is an append of ready text. A block of 262144 values is about
    // 0.9 MB, so the limit is passed after far fewer calls than with small pieces.
    while (b.log.size() <= log_view::clipboard_limit)
        b.log.replace(b.log.size(), 0, block);
    b.view->sync_now();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QStringList told;
    // Messages are collected here in place of a dialog, which would wait for a user to close it.
    dso::answering_dialogs answers({.message = [&](const dso::message_request& r) { told << r.text; }});
    QTest::keyClick(b.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(b.view.get(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(b.view.get(), Qt::Key_X, Qt::ControlModifier);
    // Copy and cut must each give one message, and selecting the whole text none.
    QCOMPARE(told.size(), 2);
    QVERIFY(told[0].contains(QStringLiteral("无法复制")));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    QVERIFY(b.log.size() > log_view::clipboard_limit);  // the cut took nothing out
}

void tst_log_view::screen_reader_gets_the_text_around_the_caret()
{
    std::mt19937 rng(11);
    logged_box b(random_values(rng, 5000));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b.view.get());
    QVERIFY(a);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(a->role(), QAccessible::EditableText);
    // The reader counts characters and the log counts bytes. They are equal here because the
    // values are plain ASCII.
    QCOMPARE(t->characterCount(), static_cast<int>(b.log.size()));
    QTest::keyClick(b.view.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(b.view.get(), Qt::Key_Down);
    QTest::keyClick(b.view.get(), Qt::Key_Right);
    QCOMPARE(t->cursorPosition(), static_cast<int>(b.view->caret()));
    const std::vector<std::size_t> want = b.reference();
    // Ctrl+Home, Down and Right lead to the second line, one character in, so the caret is away
    // from any line boundary for the questions below.
    QCOMPARE(b.view->caret(), want[1] + 1);
    int s = -1, e = -1;
    // A line for the reader is a line as wrapped in the box, not a paragraph. s and e receive its
    // first byte and the one after its last, which includes the blank at its end.
    const QString line = t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &s, &e);
    QCOMPARE(s, static_cast<int>(want[1]));
    QCOMPARE(e, static_cast<int>(want[2]));
    QCOMPARE(line, QString::fromStdString(b.log.copy(want[1], want[2] - want[1])));
    // The following line must start where the caret's line ended; the text it returns is not
    // needed here.
    t->textAfterOffset(t->cursorPosition(), QAccessible::LineBoundary, &s, &e);
    QCOMPARE(s, static_cast<int>(want[2]));
    // The lines in view, and a caret set by the reader is the box's.
    QCOMPARE(a->text(QAccessible::Value), b.view->shown_lines().join(u'\n'));
    t->setCursorPosition(static_cast<int>(want[40]));
    QCOMPARE(b.view->caret(), want[40]);
    QVERIFY(b.view->top_line() <= 40 && 40 < b.view->top_line() + static_cast<std::uint64_t>(b.view->visible_lines()));
    // The first bytes are out of view by now, so the reader's text must come from the log and not
    // from the lines shown.
    QCOMPARE(t->text(0, 8), QString::fromStdString(b.log.copy(0, 8)));
}

// This main creates the QApplication that the widgets, the clipboard and the fonts need. The moc
// file is included after it because the Q_OBJECT class is declared in a source file, not in a
// header.
QTEST_MAIN(tst_log_view)
#include "tst_log_view.moc"
