// SPDX-License-Identifier: MIT
#include "log_view.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "number_text.h"

namespace dso {

namespace {

// One character of the log as the box shows it. The box holds UTF-16 and one paragraph
// separator per line break, the log holds UTF-8 and CR LF, so positions are mapped by walking
// the text with this one decoder; the box's text is built with the same decoder, so the two
// always agree, whatever bytes the log holds.
struct shown_char {
    std::size_t bytes;  // bytes of the log it takes
    std::size_t units;  // positions in the document: UTF-16 units; a line break is one
    char32_t cp;        // what the box shows; U'\n' for a line break
};

constexpr char32_t replacement_char = 0xFFFD;

shown_char next_char(const unsigned char* p, const unsigned char* end)
{
    const unsigned c = *p;
    if (c < 0x80) {
        if (c == '\r')  // CR LF is one line break; a lone CR or LF is one as well
            return {(end - p > 1 && p[1] == '\n') ? 2u : 1u, 1, U'\n'};
        return {1, 1, static_cast<char32_t>(c)};
    }
    std::size_t n = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07, least = 0x10000;
    else
        return {1, 1, replacement_char};
    if (static_cast<std::size_t>(end - p) < n)
        return {1, 1, replacement_char};
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {1, 1, replacement_char};  // each bad byte shows as one replacement char
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {1, 1, replacement_char};
    if (cp == 0xFDD0 || cp == 0xFDD1)  // the document's own frame marks: never let them in
        return {n, 1, replacement_char};
    return {n, cp >= 0x10000 ? 2u : 1u, cp};
}

const unsigned char* bytes_of(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

bool plain_ascii(unsigned char c)
{
    return c < 0x80 && c != '\r';
}

void append_char(QString& out, char32_t cp)
{
    if (cp >= 0x10000) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
        out.append(QChar(static_cast<char16_t>(cp)));
    }
}

// Plain text of part of the log, as copying gives it: a line break is "\n".
QString plain_text(std::string_view s)
{
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    const unsigned char* p = bytes_of(s);
    const unsigned char* const end = p + s.size();
    while (p != end) {
        if (plain_ascii(*p)) {
            out.append(QChar(static_cast<char16_t>(*p++)));
            continue;
        }
        const shown_char ch = next_char(p, end);
        p += ch.bytes;
        append_char(out, ch.cp);
    }
    return out;
}

std::size_t units_of(std::string_view s)
{
    std::size_t units = 0;
    const unsigned char* p = bytes_of(s);
    const unsigned char* const end = p + s.size();
    while (p != end) {
        if (plain_ascii(*p)) {
            ++p;
            ++units;
            continue;
        }
        const shown_char ch = next_char(p, end);
        p += ch.bytes;
        units += ch.units;
    }
    return units;
}

// The box's text back into the log: UTF-8, and every line break the user typed as CR LF
// (Enter makes a paragraph separator, Shift+Enter a line separator).
std::string from_shown(const QString& s)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    qsizetype run = 0;
    auto flush = [&](qsizetype upto) {
        if (upto > run)
            out += QStringView(s).sliced(run, upto - run).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n' || c == u'\r') {
            flush(i);
            out += "\r\n";
            run = i + 1;
        }
    }
    flush(s.size());
    return out;
}

// Walks the box's text from its start to given document positions, in step with the log's
// bytes and the display breaks.
class position_walker {
public:
    position_walker(const std::string& t, std::size_t begin, std::size_t end, const std::deque<std::size_t>& soft)
        : base_(bytes_of(t)), p_(begin), end_(end), soft_(soft)
    {
    }

    // Moves on to document position `unit`; false when it falls inside a character (half a
    // surrogate pair) or past the end.
    bool walk_to(std::size_t unit)
    {
        while (units_ < unit) {
            if (k_ < soft_.size() && soft_[k_] == p_) {
                ++k_;
                ++units_;
                continue;
            }
            if (p_ >= end_)
                return false;
            const shown_char ch = next_char(base_ + p_, base_ + end_);
            p_ += ch.bytes;
            units_ += ch.units;
        }
        return units_ == unit;
    }

    std::size_t byte() const { return p_; }
    std::size_t breaks_passed() const { return k_; }

private:
    const unsigned char* base_;
    std::size_t p_;
    std::size_t end_;
    const std::deque<std::size_t>& soft_;
    std::size_t k_ = 0;
    std::size_t units_ = 0;
};

} // namespace

log_view::log_view(receive_log& log, QWidget* parent) : QPlainTextEdit(parent), log_(log)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("truncation_notice"));
    notice_->setAutoFillBackground(true);
    notice_->setBackgroundRole(QPalette::ToolTipBase);
    notice_->setForegroundRole(QPalette::ToolTipText);
    notice_->setContentsMargins(3, 1, 3, 1);
    notice_->hide();

    cooldown_.setSingleShot(true);
    cooldown_.setInterval(update_interval_ms);
    connect(&cooldown_, &QTimer::timeout, this, [this] {
        if (pending_ || changed()) {
            sync_now();
            cooldown_.start();
        }
    });
    connect(document(), &QTextDocument::contentsChange, this, &log_view::on_contents_change);

    // Whether the view follows the newest values is the user's to say, by scrolling: a drag,
    // a wheel turn or a click on the bar that ends at the bottom follows, one that leaves it
    // above does not. The value also moves by itself (a trim above the view, paragraphs laid
    // out lazily), so it is never read as the user's intent. The range grows only when the
    // document is laid out, after an append has returned, so a following view re-scrolls
    // whenever it changes.
    QScrollBar* sb = verticalScrollBar();
    connect(sb, &QScrollBar::actionTriggered, this,
            [this, sb](int) { follow_ = sb->sliderPosition() >= sb->maximum(); });
    connect(sb, &QScrollBar::rangeChanged, this, [this](int, int) {
        if (follow_)
            scroll_to_bottom();
    });

    resets_seen_ = log_.resets();
    rebuild(tail_start(log_.text().size()), true);
}

void log_view::set_shown_limits(std::size_t keep, std::size_t limit, std::size_t block)
{
    keep_ = std::max<std::size_t>(keep, 1);
    limit_ = std::max(limit, keep_);
    block_ = std::max<std::size_t>(block, 1);
    sync_now();
}

bool log_view::changed() const
{
    return log_.resets() != resets_seen_ || log_.text().size() != end_;
}

// A clear (or a text replaced behind the box's back) makes the shown text meaningless; it is
// replaced at once rather than on the next tick, so no user edit can land on stale text.
bool log_view::must_rebuild() const
{
    return log_.resets() != resets_seen_ || log_.text().size() < end_;
}

void log_view::sync()
{
    if (!changed())
        return;
    if (cooldown_.isActive() && !must_rebuild()) {
        pending_ = true;
        return;
    }
    sync_now();
    cooldown_.start();
}

void log_view::sync_now()
{
    pending_ = false;
    const std::string& t = log_.text();
    if (must_rebuild()) {
        resets_seen_ = log_.resets();
        begin_ = end_ = 0;
        soft_.clear();
        rebuild(tail_start(t.size()), true);
        return;
    }

    const bool at_bottom = scrolled_to_bottom();
    std::size_t begin = begin_;
    // While the user reads further up, trimming would shift the text under the view; wait
    // (within a bound) until they come back down.
    const std::size_t limit = at_bottom ? limit_ : 4 * limit_;
    if (t.size() - begin > limit)
        begin = tail_start(t.size());
    if (begin == begin_ && t.size() == end_)
        return;

    if (begin >= end_) {
        // Everything shown so far would go: build the box from the new part alone.
        rebuild(begin, at_bottom || textCursor().position() == static_cast<int>(units_));
        return;
    }

    programmatic_ = true;
    // Undo would take back text the program put in, or replay edits at positions that have
    // moved; our changes are never undone, so the history of edits before them goes.
    setUndoRedoEnabled(false);
    QTextCursor c(document());
    if (begin > begin_) {
        const std::size_t cut = cut_units(begin);
        c.setPosition(0);
        c.setPosition(static_cast<int>(cut), QTextCursor::KeepAnchor);
        c.removeSelectedText();
        while (!soft_.empty() && soft_.front() <= begin)
            soft_.pop_front();
        units_ -= cut;
        begin_ = begin;
    }
    if (t.size() > end_) {
        const auto run = static_cast<std::size_t>(std::max(document()->lastBlock().length() - 1, 0));
        const QString added = shown_text(end_, t.size(), run, soft_);
        c.movePosition(QTextCursor::End);
        c.insertText(added);
        units_ += static_cast<std::size_t>(added.size());
        end_ = t.size();
    }
    setUndoRedoEnabled(true);
    programmatic_ = false;

    if (at_bottom)
        scroll_to_bottom();
    update_notice();
}

// The box's text for log bytes [from, to). It starts a display paragraph after a blank once
// the current one (`run` characters so far) has reached block_, and records where in `breaks`.
QString log_view::shown_text(std::size_t from, std::size_t to, std::size_t run,
                             std::deque<std::size_t>& breaks) const
{
    const std::string& t = log_.text();
    const unsigned char* const base = bytes_of(t);
    QString out;
    out.reserve(static_cast<qsizetype>(to - from + (to - from) / block_ + 1));
    std::size_t o = from;
    while (o < to) {
        if (run >= block_ && o > begin_ && t[o - 1] == ' ') {
            out.append(QChar::ParagraphSeparator);
            breaks.push_back(o);
            run = 0;
        }
        const shown_char ch = next_char(base + o, base + to);
        o += ch.bytes;
        if (ch.cp == U'\n') {
            out.append(QChar::ParagraphSeparator);
            run = 0;
        } else {
            append_char(out, ch.cp);
            run += ch.units;
        }
    }
    return out;
}

// Document positions taken by the shown text before log byte `at`, with the display breaks up
// to and including one at `at` itself: cutting there starts the box with the text at `at`.
std::size_t log_view::cut_units(std::size_t at) const
{
    std::size_t units = units_of(std::string_view(log_.text()).substr(begin_, at - begin_));
    for (std::size_t o : soft_) {
        if (o > at)
            break;
        ++units;
    }
    return units;
}

// Where the shown part starts when it is cut back: at a display break at or after
// size - keep_ if there is one near (then only whole paragraphs go), else after a blank (a
// value boundary), else at a character boundary there.
std::size_t log_view::tail_start(std::size_t size) const
{
    if (size <= keep_)
        return 0;
    const std::string& t = log_.text();
    const std::size_t from = std::max(size - keep_, begin_ < size ? begin_ : 0);
    const std::size_t look = std::min(size - from, keep_ / 2);
    const auto it = std::lower_bound(soft_.begin(), soft_.end(), from);
    if (it != soft_.end() && *it - from <= look && *it > begin_)
        return *it;
    if (const void* q = std::memchr(t.data() + from, ' ', look))
        return static_cast<std::size_t>(static_cast<const char*>(q) - t.data()) + 1;
    if (from >= begin_ && begin_ < end_) {
        // Step whole characters from the shown start, so the cut matches the box's text.
        const unsigned char* const base = bytes_of(t);
        const unsigned char* p = base + begin_;
        const unsigned char* const stop = base + from;
        const unsigned char* const end = base + end_;
        while (p < stop && p < end)
            p += next_char(p, end).bytes;
        return static_cast<std::size_t>(p - base);
    }
    return from;
}

void log_view::rebuild(std::size_t begin, bool caret_to_end)
{
    const std::string& t = log_.text();
    begin_ = std::min(begin, t.size());
    end_ = t.size();
    soft_.clear();
    const QString shown = shown_text(begin_, end_, 0, soft_);

    programmatic_ = true;
    setUndoRedoEnabled(false);
    setPlainText(shown);
    setUndoRedoEnabled(true);
    programmatic_ = false;
    units_ = static_cast<std::size_t>(shown.size());

    if (caret_to_end) {
        QTextCursor c = textCursor();
        c.movePosition(QTextCursor::End);
        setTextCursor(c);
        scroll_to_bottom();
    }
    update_notice();
}

bool log_view::scrolled_to_bottom() const
{
    return follow_;
}

void log_view::scroll_to_bottom()
{
    QScrollBar* sb = verticalScrollBar();
    // The plain text edit lays out paragraphs lazily and its scroll range can lag behind the
    // text it holds; a resize to the same size makes it lay out the last paragraphs and work
    // the range out again.
    QResizeEvent same(size(), size());
    QPlainTextEdit::resizeEvent(&same);
    sb->setValue(sb->maximum());
    follow_ = true;
}

void log_view::on_contents_change(int position, int removed, int added)
{
    if (programmatic_)
        return;
    if (must_rebuild()) {
        // Cannot happen through sync(); if the log was replaced anyway, the box's text is
        // stale and the edit has nothing to apply to.
        resets_seen_ = log_.resets();
        begin_ = end_ = 0;
        rebuild(tail_start(log_.text().size()), true);
        return;
    }

    const auto new_units = static_cast<std::size_t>(std::max(document()->characterCount() - 1, 0));
    // An edit that reaches the end of the document is reported as also taking out and
    // putting back the final paragraph separator, which is not part of the text.
    if (position >= 0 && added >= 0 && static_cast<std::size_t>(position + added) > new_units) {
        const int excess = static_cast<int>(static_cast<std::size_t>(position + added) - new_units);
        added -= excess;
        removed -= excess;
    }
    const bool plausible = position >= 0 && removed >= 0 && added >= 0
        && units_ - static_cast<std::size_t>(removed) + static_cast<std::size_t>(added) == new_units
        && static_cast<std::size_t>(position + removed) <= units_;
    // A report we cannot place is taken as a change of the whole text; the comparison in
    // apply_edit narrows it down to what really changed.
    if (!(plausible && apply_edit(position, removed, added))
        && !apply_edit(0, static_cast<int>(units_), static_cast<int>(new_units))) {
        // The box no longer matches the log in any way we can work out: show the log again.
        rebuild(begin_, true);
        return;
    }
    units_ = new_units;
    if (undo_stale_)  // the next event loop turn, or any undo before it, drops the history
        QMetaObject::invokeMethod(this, &log_view::drop_stale_undo, Qt::QueuedConnection);

    // Taking out what stood between a lone CR and a lone LF (only a log put in whole can hold
    // those) joins them into one line break: the box has one more than the text now.
    if (joined_break_) {
        joined_break_ = false;
        const int caret = textCursor().position();
        rebuild(begin_, false);
        QTextCursor k = textCursor();
        k.setPosition(std::min(caret, static_cast<int>(units_)));
        setTextCursor(k);
        return;
    }
    update_notice();
}

// Writes one reported change of the document back into the log. Qt may report a wider range
// than what changed, so the old and new text of the range are compared first and only the
// part that differs is written; a display break that the user removed goes from the list, a
// line break the user put in becomes CR LF. False when the range cannot be placed.
bool log_view::apply_edit(int position, int removed, int added)
{
    const std::string& t = log_.text();
    position_walker w(t, begin_, end_, soft_);
    if (!w.walk_to(static_cast<std::size_t>(position)))
        return false;
    const std::size_t b0 = w.byte();
    const std::size_t k0 = w.breaks_passed();
    if (!w.walk_to(static_cast<std::size_t>(position + removed)))
        return false;
    const std::size_t b1 = w.byte();
    const std::size_t k1 = w.breaks_passed();

    // The old text of the range, display breaks included, as the document held it.
    QString old_text;
    {
        const unsigned char* const base = bytes_of(t);
        std::size_t o = b0;
        std::size_t k = k0;
        for (;;) {
            while (k < k1 && soft_[k] == o) {
                old_text.append(QChar::ParagraphSeparator);
                ++k;
            }
            if (o >= b1)
                break;
            const shown_char ch = next_char(base + o, base + end_);
            o += ch.bytes;
            if (ch.cp == U'\n')
                old_text.append(QChar::ParagraphSeparator);
            else
                append_char(old_text, ch.cp);
        }
    }
    QTextCursor c(document());
    c.setPosition(position);
    c.setPosition(position + added, QTextCursor::KeepAnchor);
    const QString new_text = c.selectedText();
    if (old_text.size() != removed || new_text.size() != added)
        return false;

    qsizetype head = 0;
    const qsizetype shorter = std::min(old_text.size(), new_text.size());
    while (head < shorter && old_text[head] == new_text[head])
        ++head;
    if (head > 0 && head < new_text.size() && new_text[head].isLowSurrogate())
        --head;
    qsizetype tail = 0;
    while (tail < shorter - head
           && old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail])
        ++tail;
    if (tail > 0 && new_text.size() - tail - 1 >= head && new_text[new_text.size() - tail - 1].isHighSurrogate())
        --tail;
    if (head > 0 || tail > 0) {
        if (head + tail == removed && head + tail == added)
            return true;  // nothing changed in the text
        return apply_edit(position + static_cast<int>(head), removed - static_cast<int>(head + tail),
                          added - static_cast<int>(head + tail));
    }

    const std::string with = from_shown(new_text);
    log_.replace(b0, b1 - b0, with);
    // Undoing this would put the display break back as a paragraph separator that cannot be
    // told from one the user typed, and so as a line break in the log.
    if (k1 > k0)
        undo_stale_ = true;
    const std::size_t delta_plus = with.size();
    const std::size_t delta_minus = b1 - b0;
    soft_.erase(soft_.begin() + static_cast<std::ptrdiff_t>(k0), soft_.begin() + static_cast<std::ptrdiff_t>(k1));
    for (std::size_t k = k0; k < soft_.size(); ++k)
        soft_[k] = soft_[k] + delta_plus - delta_minus;
    end_ = end_ + delta_plus - delta_minus;
    joined_break_ = with.empty() && b0 > begin_ && b0 < end_ && t[b0 - 1] == '\r' && t[b0] == '\n';
    return true;
}

// Copying takes the log's text, without the display breaks.
QMimeData* log_view::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection() || must_rebuild())
        return QPlainTextEdit::createMimeDataFromSelection();
    const std::string& t = log_.text();
    position_walker w(t, begin_, end_, soft_);
    if (!w.walk_to(static_cast<std::size_t>(c.selectionStart())))
        return QPlainTextEdit::createMimeDataFromSelection();
    const std::size_t b0 = w.byte();
    if (!w.walk_to(static_cast<std::size_t>(c.selectionEnd())))
        return QPlainTextEdit::createMimeDataFromSelection();
    auto* m = new QMimeData;
    m->setText(plain_text(std::string_view(t).substr(b0, w.byte() - b0)));
    return m;
}

// Values that arrived meanwhile go in first, so what the user types lands after them in the
// log just as it does on the screen.
void log_view::flush_before_edit()
{
    if (changed())
        sync_now();
}

void log_view::drop_stale_undo()
{
    if (!undo_stale_)
        return;
    undo_stale_ = false;
    document()->clearUndoRedoStacks();
}

void log_view::keyPressEvent(QKeyEvent* e)
{
    // Undo and redo act on the history, which a flush would clear.
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
        drop_stale_undo();
    else if (!isReadOnly())
        flush_before_edit();
    QPlainTextEdit::keyPressEvent(e);
}

void log_view::contextMenuEvent(QContextMenuEvent* e)
{
    drop_stale_undo();  // so the menu's undo entry is offered only when it is sound
    QPlainTextEdit::contextMenuEvent(e);
}

void log_view::inputMethodEvent(QInputMethodEvent* e)
{
    flush_before_edit();
    QPlainTextEdit::inputMethodEvent(e);
}

void log_view::insertFromMimeData(const QMimeData* source)
{
    flush_before_edit();
    QPlainTextEdit::insertFromMimeData(source);
}

void log_view::update_notice()
{
    const bool show = truncated();
    if (show == !notice_->isHidden())
        return;
    if (show) {
        // Two short lines fit the narrow box; the details are for the tooltip and screen readers.
        notice_->setText(QString::fromUtf8("仅显示最近的数据\n全部数据均已保留"));
        const QString detail = QString::fromUtf8("接收缓存很长，框中只显示最近的一部分；更早的数据没有显示，"
                                                 "但都已保留，保存文件时全部写入。");
        notice_->setToolTip(detail);
        notice_->setAccessibleDescription(detail);
        const int h = notice_->sizeHint().height();
        setViewportMargins(0, h, 0, 0);
        notice_->show();
        place_notice();
    } else {
        notice_->hide();
        setViewportMargins(0, 0, 0, 0);
    }
}

void log_view::place_notice()
{
    if (notice_->isHidden())
        return;
    const QRect vp = viewport()->geometry();
    const int h = notice_->sizeHint().height();
    notice_->setGeometry(vp.left(), vp.top() - h, vp.width(), h);
}

void log_view::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    place_notice();
}

} // namespace dso
