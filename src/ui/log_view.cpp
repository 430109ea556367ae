// SPDX-License-Identifier: MIT
#include "log_view.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "log_text.h"

namespace dso {

namespace {

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

QString to_qstring(const std::u16string& s)
{
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

std::u16string_view view_of(const QString& s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

QString notice_line()
{
    return QString::fromUtf8("仅显示最近的数据，全部数据均已保留");
}

QString notice_detail()
{
    return QString::fromUtf8("接收缓存很长，框中只显示最近的一部分；更早的数据没有显示，"
                             "但都已保留，保存文件时全部写入。");
}

// The box's scroll bar. While the view follows a long log, every update moves the bar's range
// and value, yet the slider stays as small as it gets at the bottom. While the box takes in an
// update the bar is held: a change of range or value repaints it only when, after the update,
// what it shows has changed.
class log_scroll_bar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    void hold() { held_ = true; }

    void release()
    {
        if (!held_)
            return;
        held_ = false;
        if (moved_ && (!painted_ || look() != *painted_))
            update();
        moved_ = false;
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (held_ && (change == SliderRangeChange || change == SliderValueChange)
            && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            moved_ = true;
            return;
        }
        QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent* e) override
    {
        painted_ = look();
        QScrollBar::paintEvent(e);
    }

private:
    struct bar_look {
        QRect slider;
        bool at_minimum;
        bool at_maximum;
        bool empty;
        bool operator==(const bar_look&) const = default;
    };

    bar_look look() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                opt.sliderValue == opt.minimum, opt.sliderValue == opt.maximum, opt.minimum == opt.maximum};
    }

    bool held_ = false;
    bool moved_ = false;
    std::optional<bar_look> painted_;
};

// The box taking in an update from the log: its scroll bar is held, and a view that follows
// is moved down by all the new lines at once. QPlainTextEdit works out how far it scrolled by
// laying out every line from the old top towards the new one, up to two screens of lines no
// one will see; while the viewport's updates are held it takes the new top as it is, and the
// view, all of it new, is repainted whole.
class box_update {
public:
    box_update(QAbstractScrollArea& box, bool following)
        : bar_(dynamic_cast<log_scroll_bar*>(box.verticalScrollBar())),
          viewport_(following && box.viewport()->updatesEnabled() ? box.viewport() : nullptr)
    {
        if (bar_)
            bar_->hold();
        if (viewport_)
            viewport_->setUpdatesEnabled(false);
    }
    box_update(const box_update&) = delete;
    box_update& operator=(const box_update&) = delete;
    ~box_update() { done(); }

    void done()
    {
        if (viewport_) {
            viewport_->setUpdatesEnabled(true);
            viewport_->update();
            viewport_ = nullptr;
        }
        if (bar_)
            bar_->release();
        bar_ = nullptr;
    }

private:
    log_scroll_bar* bar_;
    QWidget* viewport_;
};

} // namespace

log_view::log_view(receive_log& log, QWidget* parent) : QPlainTextEdit(parent), log_(log), rewrap_from_(none)
{
    // A click beside the slider pages by the bar's page step, which the plain text edit keeps at
    // the lines that fit in the box.
    setVerticalScrollBar(new log_scroll_bar(Qt::Vertical));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);

    // The notice lies over the empty first paragraph that the box keeps before the text while
    // it shows only part of the log, so it scrolls with the text.
    notice_ = new QLabel(viewport());
    notice_->setObjectName(QStringLiteral("truncation_notice"));
    notice_->setAutoFillBackground(true);
    notice_->setBackgroundRole(QPalette::ToolTipBase);
    notice_->setForegroundRole(QPalette::ToolTipText);
    notice_->setContentsMargins(3, 0, 3, 0);
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    notice_->setToolTip(notice_detail());
    notice_->setAccessibleName(notice_line());
    notice_->setAccessibleDescription(notice_detail());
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
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { size_told_ = true; });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &log_view::keep_caret_off_notice);
    connect(this, &QPlainTextEdit::selectionChanged, this, &log_view::keep_caret_off_notice);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int) { place_notice(); });

    // Whether the view follows the newest values is the user's to say, by scrolling: a drag,
    // a wheel turn or a click on the bar that ends at the bottom follows, one that leaves it
    // above does not. The value also moves by itself (a trim above the view), so it is never
    // read as the user's intent. The range grows only when the document is laid out, after an
    // append has returned, so a following view re-scrolls whenever it changes.
    QScrollBar* sb = verticalScrollBar();
    connect(sb, &QScrollBar::actionTriggered, this,
            [this, sb](int) { follow_ = sb->sliderPosition() >= sb->maximum(); });
    connect(sb, &QScrollBar::rangeChanged, this, [this](int, int) {
        if (follow_)
            scroll_to_bottom();
    });

    resets_seen_ = log_.resets();
    rebuild(tail_start(log_.size(), keep_), true);
}

void log_view::set_shown_limits(std::size_t keep, std::size_t limit)
{
    keep_ = std::max<std::size_t>(keep, 1);
    limit_ = std::max(limit, keep_);
    sync_now();
}

bool log_view::changed() const
{
    return log_.resets() != resets_seen_ || log_.size() != end_;
}

// A clear (or a text replaced behind the box's back) makes the shown text meaningless; it is
// replaced at once rather than on the next tick, so no user edit can land on stale text.
bool log_view::must_rebuild() const
{
    return log_.resets() != resets_seen_ || log_.size() < end_;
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
    const std::size_t size = log_.size();
    if (must_rebuild()) {
        resets_seen_ = log_.resets();
        begin_ = end_ = 0;
        soft_.clear();
        rebuild(tail_start(size, keep_), true);
        return;
    }

    const bool at_bottom = follow_;
    std::size_t begin = begin_;
    // While the user reads further up, trimming would shift the text under the view; wait
    // (within a bound) until they come back down.
    const std::size_t limit = at_bottom ? limit_ : 4 * limit_;
    if (size - begin > limit)
        begin = tail_start(size, keep_);
    if (begin == begin_ && size == end_)
        return;

    if (begin >= end_) {
        // Everything shown so far would go: the text comes faster than anyone reads it. The
        // box starts again from its last few screens only, a quarter of what a trim keeps.
        rebuild(begin > begin_ ? tail_start(size, keep_ / 4) : begin,
                at_bottom || textCursor().position() == static_cast<int>(doc_len_));
        return;
    }

    box_update quiet(*this, at_bottom);
    programmatic_ = true;
    counts_moved_ = size_told_ = false;
    // Undo would take back text the program put in, or replay edits at positions that have
    // moved; our changes are never undone, so the history of edits before them goes.
    setUndoRedoEnabled(false);
    // Each change on its own: one edit block around a cut at the start and an append at the
    // end would be one change of the whole text, and the layout would drop every line's.
    if (begin > begin_)
        trim_to(begin);
    if (rewrap_from_ != none) {
        const std::size_t from = rewrap_from_;
        rewrap_from_ = none;
        QTextCursor block(document());
        block.beginEditBlock();  // one layout pass for the lines broken again
        rewrap(from);
        block.endEditBlock();
    }
    if (size > end_)
        append_shown(size);
    tell_line_counts();
    setUndoRedoEnabled(true);
    programmatic_ = false;

    if (at_bottom)
        scroll_to_bottom();
    quiet.done();
    place_notice();
}

// Cuts the shown part back to start at log byte `begin`; with it the display breaks up to and
// including one at `begin` go, so the box's text starts with the byte at `begin`.
void log_view::trim_to(std::size_t begin)
{
    const auto gone = std::upper_bound(soft_.begin(), soft_.end(), begin);
    const bool at_line_start = gone != soft_.begin() && *(gone - 1) == begin;
    const std::string cut_bytes = log_.copy(begin_, begin - begin_);
    const std::size_t cut = log_text::units(cut_bytes) + static_cast<std::size_t>(gone - soft_.begin());
    QTextCursor c(document());
    c.beginEditBlock();  // no line far above the view is laid out for the cursor's place
    c.setPosition(lead_);
    c.setPosition(lead_ + static_cast<int>(cut), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    soft_.erase(soft_.begin(), gone);
    doc_len_ -= cut;
    begin_ = begin;
    if (!at_line_start && !(cut_bytes.ends_with('\n') || cut_bytes.ends_with('\r')))
        rewrap_from_ = begin_;  // the first line is a part of one: break the lines again
    else if (rewrap_from_ != none)
        rewrap_from_ = std::max(rewrap_from_, begin_);
    if (lead_ == 0) {
        c.setPosition(0);
        c.insertText(QString(QChar::ParagraphSeparator));
        lead_ = 1;
        ++doc_len_;
    }
    // The notice's line and the paragraphs up to the first display break now start the box.
    const std::size_t stop = soft_.empty() ? end_ : soft_.front();
    std::vector<int> lines{1};
    wrap_breaks(begin_, log_.copy(begin_, stop - begin_), &lines);
    set_line_counts(0, lines);
    c.endEditBlock();
}

// The log byte where the box's last paragraph starts: at the last display break, or after the
// last line break, or where the shown part starts.
std::size_t log_view::last_block_start() const
{
    const std::size_t s = soft_.empty() ? begin_ : soft_.back();
    const std::string tail = log_.copy(s, end_ - s);
    const std::size_t i = tail.find_last_of("\r\n");
    return i == std::string::npos ? s : s + i + 1;
}

// Shows log bytes [end_, size): the last paragraph is broken into lines again with the new
// text after it, and the new lines go in as paragraphs of their own.
void log_view::append_shown(std::size_t size)
{
    const std::size_t last = last_block_start();
    const std::string tail = log_.copy(last, size - last);
    std::vector<int> lines;
    const std::vector<std::size_t> breaks = wrap_breaks(last, tail, &lines);
    const auto first_new = std::lower_bound(breaks.begin(), breaks.end(), end_);
    QTextCursor c(document());
    // In an edit block the cursor's moves leave its place on the screen to be worked out when
    // it is next needed, which for this cursor is never: no line is shaped for it.
    c.beginEditBlock();
    const int changed_from = document()->lastBlock().position();
    if (first_new != breaks.begin()) {
        // The last paragraph shown was longer than a line (an edit made it so): break it,
        // from the end back, so the positions before each break stay right.
        const int block_pos = document()->lastBlock().position();
        std::vector<int> at;
        std::size_t from = last;
        std::size_t units = 0;
        for (auto it = breaks.begin(); it != first_new; ++it) {
            units += log_text::units(std::string_view(tail).substr(from - last, *it - from));
            from = *it;
            at.push_back(block_pos + static_cast<int>(units));
        }
        for (auto it = at.rbegin(); it != at.rend(); ++it) {
            c.setPosition(*it);
            c.insertText(QString(QChar::ParagraphSeparator));
            ++doc_len_;
        }
    }
    std::u16string added;
    log_text::append_text(added, std::string_view(tail).substr(end_ - last), end_,
                          std::span<const std::size_t>(breaks).subspan(
                              static_cast<std::size_t>(first_new - breaks.begin())));
    c.setPosition(document()->characterCount() - 1);
    c.insertText(to_qstring(added));
    set_line_counts(changed_from, lines);
    keep_glyphs(changed_from);
    c.endEditBlock();
    doc_len_ += added.size();
    soft_.insert(soft_.end(), breaks.begin(), breaks.end());
    end_ = size;
}

// The lines a following view shows next, from `position` on, keep the glyphs they are shaped
// into when laid out, and are painted from them rather than shaped again at every paint. Only
// those: a line gets its layout when it is first seen, and most of a fast stream never is. Set
// before an edit ends, which lays out the last line.
void log_view::keep_glyphs(int position)
{
    int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 2;
    for (QTextBlock b = document()->lastBlock(); lines > 0 && b.isValid() && b.position() + b.length() > position;
         b = b.previous()) {
        b.layout()->setCacheEnabled(true);
        lines -= std::max(1, b.lineCount());  // the count each paragraph was told
    }
}

// Breaks the lines from log byte `from` (a line start) to the end of the shown part again,
// changing only the display breaks that differ.
void log_view::rewrap(std::size_t from)
{
    from = std::max(from, begin_);
    if (from >= end_)
        return;
    const std::string shown = log_.copy(begin_, end_ - begin_);
    std::vector<int> lines;
    const std::vector<std::size_t> want = wrap_breaks(from, std::string_view(shown).substr(from - begin_), &lines);
    const auto have = std::upper_bound(soft_.begin(), soft_.end(), from);
    // The paragraph at `from`, which stays where it is: every change is after it.
    const int from_pos = lead_ + static_cast<int>(log_text::units(std::string_view(shown).substr(0, from - begin_)))
        + static_cast<int>(have - soft_.begin());
    if (std::equal(have, soft_.end(), want.begin(), want.end())) {
        set_line_counts(from_pos, lines);
        return;
    }

    // Each change with its place in the document as it is now; then made from the end back.
    struct change {
        int pos;
        bool add;
    };
    std::vector<change> changes;
    std::size_t at = begin_;
    std::size_t units = 0;
    auto place = [&](std::size_t b) {
        units += log_text::units(std::string_view(shown).substr(at - begin_, b - at));
        at = b;
        const auto before = std::lower_bound(soft_.begin(), soft_.end(), b) - soft_.begin();
        return lead_ + static_cast<int>(units) + static_cast<int>(before);
    };
    auto h = have;
    auto w = want.begin();
    while (h != soft_.end() || w != want.end()) {
        if (w == want.end() || (h != soft_.end() && *h < *w)) {
            changes.push_back({place(*h++), false});
        } else if (h == soft_.end() || *w < *h) {
            changes.push_back({place(*w++), true});
        } else {
            ++h;
            ++w;
        }
    }
    QTextCursor c(document());
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        c.setPosition(it->pos);
        if (it->add) {
            c.insertText(QString(QChar::ParagraphSeparator));
            ++doc_len_;
        } else {
            c.setPosition(it->pos + 1, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            --doc_len_;
        }
    }
    soft_.erase(have, soft_.end());
    soft_.insert(soft_.end(), want.begin(), want.end());
    set_line_counts(from_pos, lines);
}

void log_view::rewrap_all()
{
    wrapped_width_ = line_width();
    rewrap_from_ = none;
    const bool at_bottom = follow_;
    programmatic_ = true;
    setUndoRedoEnabled(false);
    // A new width or font lays every paragraph out again as one line.
    counts_moved_ = size_told_ = false;
    QTextCursor block(document());
    block.beginEditBlock();
    rewrap(begin_);
    block.endEditBlock();
    tell_line_counts();
    setUndoRedoEnabled(true);
    programmatic_ = false;
    if (at_bottom)
        scroll_to_bottom();
    place_notice();
}

// The display breaks for log bytes `bytes`, which start at log byte `from` at the start of a
// paragraph of the box: in each paragraph of the log, the start of every lines_per_block-th
// line after its first. With `lines`, the number of lines on the screen of each paragraph of
// the box, from the one at `from` on.
std::vector<std::size_t> log_view::wrap_breaks(std::size_t from, std::string_view bytes, std::vector<int>* lines) const
{
    std::vector<std::size_t> out;
    if (line_width() < 0)
        return out;
    std::vector<std::size_t> starts;
    auto wrap = [&](std::size_t s, std::size_t e) {
        starts.clear();
        if (e > s) {
            const std::string_view part = bytes.substr(s, e - s);
            if (!digit_breaks(part, from + s, starts)) {
                std::u16string text;
                log_text::append_text(text, part);
                log_text::walker w(part, from + s);
                for (qsizetype p : wrap_points(to_qstring(text)))
                    if (w.walk_to(static_cast<std::size_t>(p)))
                        starts.push_back(w.byte());
            }
        }
        int n = 1;
        for (std::size_t start : starts) {
            if (n == lines_per_block) {
                out.push_back(start);
                if (lines)
                    lines->push_back(n);
                n = 1;
            } else {
                ++n;
            }
        }
        if (lines)
            lines->push_back(n);
    };
    const unsigned char* const b = log_text::bytes_of(bytes);
    std::size_t para = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (b[i] == '\r' || b[i] == '\n') {
            wrap(para, i);
            i += log_text::next(b + i, b + bytes.size()).bytes;
            para = i;
        } else {
            ++i;
        }
    }
    wrap(para, bytes.size());
    return out;
}

// The paragraphs of the box from the one at document position `position` on are given their
// number of lines on the screen before they are laid out: the scroll bar's range and the view's
// place count the lines of a paragraph not laid out yet as one.
void log_view::set_line_counts(int position, const std::vector<int>& lines)
{
    const int before = document()->lineCount();
    QTextBlock b = document()->findBlock(position);
    for (int n : lines) {
        if (!b.isValid())
            break;
        b.setLineCount(n);
        b = b.next();
    }
    counts_moved_ = counts_moved_ || document()->lineCount() != before;
}

// After our own change of the document: new line counts that the layout did not report (no
// paragraph came or went) are reported now, so the scroll bar takes them in.
void log_view::tell_line_counts()
{
    if (counts_moved_ && !size_told_) {
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }
    counts_moved_ = size_told_ = false;
}

// Where the lines of one paragraph start, after the first, as the box lays it out: the same
// font, text options and line width as its document layout gives a paragraph.
std::vector<qsizetype> log_view::wrap_points(const QString& paragraph) const
{
    std::vector<qsizetype> out;
    const qreal width = line_width();
    if (width < 0 || paragraph.isEmpty())
        return out;
    QTextLayout layout(paragraph, document()->defaultFont());
    layout.setTextOption(document()->defaultTextOption());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.textStart() > 0)
            out.push_back(line.textStart());
    }
    layout.endLayout();
    return out;
}

// The line starts of one paragraph of digits and blanks (bytes at log byte `from`), appended
// to out, as the layout would find them: a line takes whole values while they fit, the blanks
// after its last value hang past its end. False, with out as it was, for any other text or
// font; then the layout itself is asked.
bool log_view::digit_breaks(std::string_view bytes, std::size_t from, std::vector<std::size_t>& out) const
{
    if (digits_.font != document()->defaultFont() || digits_.width != line_width() ||
        digits_.option.wrapMode() != document()->defaultTextOption().wrapMode() ||
        digits_.option.flags() != document()->defaultTextOption().flags())
        measure_digits();
    if (!digits_.usable)
        return false;
    const std::size_t first = out.size();
    auto give_up = [&] {
        out.resize(first);
        return false;
    };
    const std::size_t n = bytes.size();
    std::int64_t line = 0;  // the width taken up to the end of the line's last value
    bool has_value = false;
    for (std::size_t i = 0; i < n;) {
        std::int64_t blanks = 0;
        for (; i < n && bytes[i] == ' '; ++i)
            blanks += digits_.advance[10];
        if (i == n)
            break;
        const std::size_t start = i;
        std::int64_t value = 0;
        for (; i < n && bytes[i] != ' '; ++i) {
            const char c = bytes[i];
            if (c < '0' || c > '9')
                return give_up();
            value += digits_.advance[static_cast<std::size_t>(c - '0')];
        }
        if (has_value && line + blanks + value > digits_.width64) {
            out.push_back(from + start);
            line = value;
        } else {
            line += blanks + value;
        }
        if (line > digits_.width64)
            return give_up();  // a value wider than a line is broken inside: the layout knows how
        has_value = true;
    }
    return true;
}

// Measures the digits and the blank in the box's font, and checks that laying out text of them
// adds nothing to their advances, before digit_breaks may stand in for the layout.
void log_view::measure_digits() const
{
    digit_wrap& d = digits_;
    d.font = document()->defaultFont();
    d.option = document()->defaultTextOption();
    d.width = line_width();
    d.usable = false;
    if (d.width < 0)
        return;
    d.width64 = static_cast<std::int64_t>(d.width * 64);  // as the layout takes a line width
    QTextOption one_line = d.option;
    one_line.setWrapMode(QTextOption::NoWrap);
    auto natural = [&](const QString& s) {
        QTextLayout layout(s, d.font);
        layout.setTextOption(one_line);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        return std::llround(line.naturalTextWidth() * 64);
    };
    const QString chars = QStringLiteral("0123456789 ");
    const QFontMetricsF metrics(d.font);
    for (int k = 0; k < 10; ++k) {
        d.advance[static_cast<std::size_t>(k)] = natural(chars.mid(k, 1));
        if (metrics.rightBearing(chars[k]) < 0)
            return;  // a glyph reaching past its advance: the layout allows for that
    }
    d.advance[10] = natural(QStringLiteral("0 0")) - 2 * d.advance[0];
    // Every pair side by side: kerning or a ligature would change the sum.
    QString pairs;
    std::int64_t sum = 0;
    for (int a = 0; a < 11; ++a)
        for (int b = 0; b < 11; ++b)
            pairs += chars[a], pairs += chars[b], sum += d.advance[static_cast<std::size_t>(a)] + d.advance[static_cast<std::size_t>(b)];
    pairs += u'0';
    sum += d.advance[0];
    if (natural(pairs) != sum)
        return;
    // And the line breaks of a long run of values, with a leading blank as after a clear.
    std::string sample = " ";
    std::uint32_t x = 12345;
    for (int k = 0; k < 600; ++k) {
        x = x * 1103515245 + 12345;
        sample += std::to_string((x >> 16) & 0xFF) + ' ';
    }
    d.usable = true;
    std::vector<std::size_t> fast;
    const bool fits = digit_breaks(sample, 0, fast);
    std::vector<std::size_t> laid;
    for (qsizetype p : wrap_points(QString::fromLatin1(sample.data(), static_cast<qsizetype>(sample.size()))))
        laid.push_back(static_cast<std::size_t>(p));
    d.usable = fits && fast == laid;
}

// The width the document layout gives each line, or -1 before the box has a width.
qreal log_view::line_width() const
{
    // The plain text edit gives its document the viewport's width.
    const qreal text_width = viewport()->width();
    if (text_width <= 0)
        return -1;
    qreal w = text_width - 2 * document()->documentMargin();
    if (document()->defaultTextOption().flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        w -= QFontMetrics(document()->defaultFont()).horizontalAdvance(QChar(0x21B5));
    return std::max<qreal>(w, 0);
}

// Where the shown part starts when it is cut back: at a display break at or after
// size - keep_ if there is one near (then only whole lines go), else after a blank (a value
// boundary), else at a character boundary there.
std::size_t log_view::tail_start(std::size_t size, std::size_t keep) const
{
    if (size <= keep)
        return 0;
    const std::size_t from = std::max(size - keep, begin_ < size ? begin_ : 0);
    const std::size_t look = std::min(size - from, keep / 2);
    const auto it = std::lower_bound(soft_.begin(), soft_.end(), from);
    if (it != soft_.end() && *it - from <= look && *it > begin_)
        return *it;
    const std::string near = log_.copy(from, look);
    if (const std::size_t q = near.find(' '); q != std::string::npos)
        return from + q + 1;
    if (from >= begin_ && begin_ < end_) {
        // Step whole characters from the shown start, so the cut matches the box's text.
        return begin_ + log_text::boundary_at_or_after(log_.copy(begin_, end_ - begin_), from - begin_);
    }
    return from;
}

void log_view::rebuild(std::size_t begin, bool caret_to_end)
{
    const std::size_t size = log_.size();
    begin_ = std::min(begin, size);
    end_ = size;
    const std::string shown = log_.copy(begin_, end_ - begin_);
    std::vector<int> lines;
    soft_ = wrap_breaks(begin_, shown, &lines);
    wrapped_width_ = line_width();
    rewrap_from_ = none;
    lead_ = begin_ > 0 ? 1 : 0;
    std::u16string text;
    if (lead_)
        text.push_back(log_text::paragraph_separator);
    log_text::append_text(text, shown, begin_, soft_);

    box_update quiet(*this, follow_ || caret_to_end);
    programmatic_ = true;
    setUndoRedoEnabled(false);
    // Replaced through a cursor in one edit block, not by setPlainText: that lays out the
    // first lines for a view of the top and again for formatting the whole text anew, lines
    // a following view never shows.
    counts_moved_ = size_told_ = false;
    QTextCursor all(document());
    all.beginEditBlock();
    all.setPosition(0);
    all.setPosition(document()->characterCount() - 1, QTextCursor::KeepAnchor);
    all.insertText(to_qstring(text));
    if (lead_)
        lines.insert(lines.begin(), 1);
    set_line_counts(0, lines);
    keep_glyphs(0);
    all.endEditBlock();
    tell_line_counts();
    setUndoRedoEnabled(true);
    QTextCursor c = textCursor();
    c.setPosition(caret_to_end ? static_cast<int>(text.size()) : lead_);
    setTextCursor(c);
    programmatic_ = false;
    doc_len_ = text.size();

    if (caret_to_end)
        scroll_to_bottom();
    quiet.done();
    place_notice();
}

void log_view::scroll_to_bottom()
{
    // The scroll range counts the lines every paragraph was told it has, laid out or not.
    QScrollBar* sb = verticalScrollBar();
    sb->setValue(sb->maximum());
    follow_ = true;
}

// The caret and the selection stay in the log's text, off the notice's line; a user who went
// up onto it (Ctrl+Home, the arrow keys) is shown the top with the notice.
void log_view::keep_caret_off_notice()
{
    if (programmatic_ || lead_ == 0)
        return;
    QTextCursor c = textCursor();
    if (c.anchor() >= lead_ && c.position() >= lead_)
        return;
    const bool went_up = c.position() < lead_;
    const int anchor = std::max(c.anchor(), lead_);
    const int position = std::max(c.position(), lead_);
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(c);
    if (went_up)
        verticalScrollBar()->setValue(0);
}

void log_view::place_notice()
{
    const QTextBlock first = document()->firstBlock();
    if (lead_ == 0 || firstVisibleBlock() != first) {
        if (!notice_->isHidden())
            notice_->hide();
        return;
    }
    const QRectF line = blockBoundingGeometry(first).translated(contentOffset());
    const QRect g(0, qRound(line.top()), viewport()->width(), qRound(line.height()));
    // The whole line where it fits, else its first half, which reads as a sentence on its own;
    // the tooltip says the rest.
    const QMargins m = notice_->contentsMargins();
    const int room = g.width() - m.left() - m.right();
    const QFontMetrics fm = notice_->fontMetrics();
    QString text = notice_line();
    if (fm.horizontalAdvance(text) > room)
        text = fm.elidedText(text.left(text.indexOf(u'，')) + QChar(0x2026), Qt::ElideRight, room);
    if (notice_->text() != text)
        notice_->setText(text);
    if (notice_->geometry() != g)
        notice_->setGeometry(g);
    if (notice_->isHidden())
        notice_->show();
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
        rebuild(tail_start(log_.size(), keep_), true);
        return;
    }

    const auto new_len = static_cast<std::size_t>(std::max(document()->characterCount() - 1, 0));
    // An edit that reaches the end of the document is reported as also taking out and
    // putting back the final paragraph separator, which is not part of the text.
    if (position >= 0 && added >= 0 && static_cast<std::size_t>(position + added) > new_len) {
        const int excess = static_cast<int>(static_cast<std::size_t>(position + added) - new_len);
        added -= excess;
        removed -= excess;
    }
    const bool plausible = position >= 0 && removed >= 0 && added >= 0
        && doc_len_ - static_cast<std::size_t>(removed) + static_cast<std::size_t>(added) == new_len
        && static_cast<std::size_t>(position + removed) <= doc_len_;
    // A report we cannot place is taken as a change of the whole text; the comparison in
    // apply_edit narrows it down to what really changed.
    edit_result r = plausible ? apply_edit(position, removed, added) : edit_result::unplaced;
    if (r == edit_result::unplaced)
        r = apply_edit(0, static_cast<int>(doc_len_), static_cast<int>(new_len));
    if (r != edit_result::applied) {
        // The box no longer matches the log in a way we can work out, or the log could not
        // take the edit: show the log as it is.
        const int caret = textCursor().position();
        rebuild(begin_, false);
        QTextCursor k = textCursor();
        k.setPosition(std::clamp(caret, lead_, static_cast<int>(doc_len_)));
        setTextCursor(k);
        if (r == edit_result::refused)
            emit edit_refused();
        return;
    }
    doc_len_ = new_len;
    if (undo_stale_)  // the next event loop turn, or any undo before it, drops the history
        QMetaObject::invokeMethod(this, &log_view::drop_stale_undo, Qt::QueuedConnection);

    // The edit joined bytes into one character (only a log put in whole can hold the parts):
    // the box shows them apart, so it shows the log again.
    if (joined_) {
        joined_ = false;
        const int caret = textCursor().position();
        rebuild(begin_, false);
        QTextCursor k = textCursor();
        k.setPosition(std::clamp(caret, lead_, static_cast<int>(doc_len_)));
        setTextCursor(k);
    }
}

// Writes one reported change of the document back into the log. Qt may report a wider range
// than what changed, so the old and new text of the range are compared first and only the
// part that differs is written; a display break that the user removed goes from the list, a
// line break the user put in becomes CR LF. Unplaced when the range cannot be placed or
// touches the notice's line; refused when the log cannot take it.
log_view::edit_result log_view::apply_edit(int position, int removed, int added)
{
    const auto lead = static_cast<std::size_t>(lead_);
    const auto p0 = static_cast<std::size_t>(position);
    const auto p1 = static_cast<std::size_t>(position + removed);
    const std::string shown = log_.copy(begin_, end_ - begin_);

    // The old text of the range as the document held it: the notice's line break, the log's
    // text and the display breaks.
    std::u16string old_text(std::min(p1, lead) - std::min(p0, lead), log_text::paragraph_separator);
    log_text::walker w(shown, begin_, soft_);
    if (!w.walk_to(std::max(p0, lead) - lead))
        return edit_result::unplaced;
    const std::size_t b0 = w.byte();
    const std::size_t k0 = w.breaks_passed();
    if (p1 > lead && !w.walk_to(p1 - lead))
        return edit_result::unplaced;
    const std::size_t b1 = w.byte();
    const std::size_t k1 = w.breaks_passed();
    log_text::append_text(old_text, std::string_view(shown).substr(b0 - begin_, b1 - b0), b0,
                          std::span<const std::size_t>(soft_).subspan(k0, k1 - k0));

    QTextCursor c(document());
    c.setPosition(position);
    c.setPosition(position + added, QTextCursor::KeepAnchor);
    const QString new_q = c.selectedText();
    const std::u16string_view new_text = view_of(new_q);
    if (old_text.size() != static_cast<std::size_t>(removed) || new_text.size() != static_cast<std::size_t>(added))
        return edit_result::unplaced;

    auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    const std::size_t shorter = std::min(old_text.size(), new_text.size());
    std::size_t head = 0;
    while (head < shorter && old_text[head] == new_text[head])
        ++head;
    if (head > 0 && head < new_text.size() && low(new_text[head]))
        --head;
    std::size_t tail = 0;
    while (tail < shorter - head && old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail])
        ++tail;
    if (tail > 0 && new_text.size() - tail - 1 >= head && high(new_text[new_text.size() - tail - 1]))
        --tail;
    if (head > 0 || tail > 0) {
        if (head + tail == old_text.size() && head + tail == new_text.size())
            return edit_result::applied;  // nothing changed in the text
        return apply_edit(position + static_cast<int>(head), removed - static_cast<int>(head + tail),
                          added - static_cast<int>(head + tail));
    }
    if (p0 < lead)
        return edit_result::unplaced;  // the notice's line itself was changed

    const std::string with = log_text::log_bytes(new_text);
    if (!log_.replace(b0, b1 - b0, with))
        return edit_result::refused;
    // Undoing this would put the display break back as a paragraph separator that cannot be
    // told from one the user typed, and so as a line break in the log.
    if (k1 > k0)
        undo_stale_ = true;
    soft_.erase(soft_.begin() + static_cast<std::ptrdiff_t>(k0), soft_.begin() + static_cast<std::ptrdiff_t>(k1));
    for (std::size_t k = k0; k < soft_.size(); ++k)
        soft_[k] = soft_[k] + with.size() - (b1 - b0);
    end_ = end_ + with.size() - (b1 - b0);
    // The bytes on either side of the edit may now make one character (a lone CR before a lone
    // LF, the parts of a cut UTF-8 sequence) where the box shows them apart.
    const std::string now = log_.copy(begin_, end_ - begin_);
    joined_ = !log_text::starts_char(now, b0 - begin_) || !log_text::starts_char(now, b0 - begin_ + with.size());
    // The lines from the edited one on are broken again with the next update.
    std::size_t line = begin_;
    if (const auto it = std::upper_bound(soft_.begin(), soft_.end(), b0); it != soft_.begin())
        line = *(it - 1);
    rewrap_from_ = std::min(rewrap_from_, line);
    return edit_result::applied;
}

// Copying takes the log's text, without the display breaks or the notice.
QMimeData* log_view::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection() || must_rebuild())
        return QPlainTextEdit::createMimeDataFromSelection();
    const std::string shown = log_.copy(begin_, end_ - begin_);
    log_text::walker w(shown, begin_, soft_);
    if (!w.walk_to(static_cast<std::size_t>(std::max(c.selectionStart(), lead_) - lead_)))
        return QPlainTextEdit::createMimeDataFromSelection();
    const std::size_t b0 = w.byte();
    if (!w.walk_to(static_cast<std::size_t>(std::max(c.selectionEnd(), lead_) - lead_)))
        return QPlainTextEdit::createMimeDataFromSelection();
    std::u16string text;
    log_text::append_text(text, std::string_view(shown).substr(b0 - begin_, w.byte() - b0), u'\n');
    auto* m = new QMimeData;
    m->setText(to_qstring(text));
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
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
        drop_stale_undo();
    } else if (!isReadOnly()) {
        flush_before_edit();
        // Backspace at the start of the text would take out the notice's line.
        const QTextCursor c = textCursor();
        if (lead_ > 0 && !c.hasSelection() && c.position() == lead_
            && (e->key() == Qt::Key_Backspace || e->matches(QKeySequence::DeleteStartOfWord))) {
            e->accept();
            return;
        }
    }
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
    keep_caret_off_notice();  // a drop onto the notice lands at the start of the text
    QPlainTextEdit::insertFromMimeData(source);
}

void log_view::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    if (line_width() != wrapped_width_)
        rewrap_all();
    place_notice();
}

void log_view::changeEvent(QEvent* e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::ApplicationFontChange)
        rewrap_all();
}

} // namespace dso
