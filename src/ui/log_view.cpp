// SPDX-License-Identifier: MIT
#include "log_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "dialogs.h"
#include "log_view_accessible.h"
#include "log_text.h"

namespace dso {

namespace {

// Shows and edits the text of a receive_log, laying out just the rows in view. Places are byte
// offsets into the log, turned into UTF-16 units where Qt's text layout needs them, and index_
// maps between bytes and wrapped lines. Arriving values come in through sync, which cooldown_
// spaces out; key presses, left clicks and clipboard commands call flush first, because edit
// refuses to work while index_ lags behind the log. Each change goes to the log, then to index_,
// then through set_top_line, which keeps top_, top_line_, follow_ and the scroll bar in agreement.
QString to_qstring(const std::u16string& s)
{
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// The view points into s, so it holds only while s lives unchanged.
std::u16string_view view_of(const QString& s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

// The bytes of one line without the line break that ends it.
std::string_view without_break(std::string_view s)
{
    // Tested before the single characters, or "12\r\n" would keep its "\r".
    if (s.ends_with("\r\n"))
        return s.substr(0, s.size() - 2);
    if (s.ends_with('\n') || s.ends_with('\r'))
        return s.substr(0, s.size() - 1);
    return s;
}

// Where the lines after the first of one paragraph of the box start, in its UTF-16 units.
void layout_breaks(const QString& paragraph, const QFont& font, qreal width, std::vector<qsizetype>& out)
{
    QTextLayout layout(paragraph, font);
    layout.setTextOption(log_view::text_option());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line needs its width before the next is created, since the next one starts where
        // this one ended.
        line.setLineWidth(width);
        if (line.textStart() > 0)
            out.push_back(line.textStart());
    }
    layout.endLayout();
}

// The width of s on a single line, in pixels. Wrapping is off and the line is made very wide, so
// nothing is cut.
qreal natural_width(const QString& s, const QFont& font)
{
    QTextOption one_line = log_view::text_option();
    one_line.setWrapMode(QTextOption::NoWrap);
    QTextLayout layout(s, font);
    layout.setTextOption(one_line);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return line.naturalTextWidth();
}

// Whether the font lays out digits and blanks by their advances alone (no kerning, no
// ligatures, no overhang), so the index may add them up rather than shape every value.
bool digits_add_up(const QFont& font, line_measure& m)
{
    const QString chars = QStringLiteral("0123456789 ");
    const QFontMetricsF metrics(font);
    for (int k = 0; k < 10; ++k) {
        // Advances are kept in 64ths of a pixel: a digit 7.5 pixels wide is stored as 480. Whole
        // numbers let long runs be added up without drift.
        m.advance[static_cast<std::size_t>(k)] = std::llround(natural_width(chars.mid(k, 1), font) * 64);
        // A negative right bearing means the glyph reaches past its own advance, so the sum of
        // advances would not be the true width.
        if (metrics.rightBearing(chars[k]) < 0)
            return false;
    }
    // The blank is measured between two digits, because a blank at the end of a line need not
    // count towards its natural width.
    m.advance[10] = std::llround(natural_width(QStringLiteral("0 0"), font) * 64) - 2 * m.advance[0];
    QString pairs;
    std::int64_t sum = 0;
    // Goes through all 121 ordered pairs of the ten digits and the blank. Kerning or a ligature in
    // a pair changes the shaped width, which then differs from the plain sum.
    for (int a = 0; a < 11; ++a)
        for (int b = 0; b < 11; ++b) {
            pairs += chars[a];
            pairs += chars[b];
            sum += m.advance[static_cast<std::size_t>(a)] + m.advance[static_cast<std::size_t>(b)];
        }
    // A closing digit, so that the blanks of the last pair are inside the line and are counted.
    pairs += u'0';
    sum += m.advance[0];
    return std::llround(natural_width(pairs, font) * 64) == sum;
}

// The box's scroll bar. While the view follows a long log, every update moves the bar's range
// and value, yet the slider stays as small as it gets at the bottom. While the box sets it, the
// bar is held: a change of range or value repaints it only when what it shows has changed.
class log_scroll_bar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // From here until release, changes of range and value are noted in moved_ rather than painted.
    void hold() { held_ = true; }

    void release()
    {
        if (!held_)
            return;
        held_ = false;
        // Repaints when the bar has never been painted or its look differs from the last painted
        // one. Following a long log, the range grows but the slider stays at the bottom with the
        // same size, so the repaint is saved.
        if (moved_ && (!painted_ || look() != *painted_))
            update();
        moved_ = false;
    }

protected:
    void sliderChange(SliderChange change) override
    {
        // Bars of a transient style take the usual path even while held, since the base class has
        // more to do for them than repaint.
        if (held_ && (change == SliderRangeChange || change == SliderValueChange)
            && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            moved_ = true;
            return;
        }
        QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent* e) override
    {
        // Noted at each paint, so release compares with what is really on the screen.
        painted_ = look();
        QScrollBar::paintEvent(e);
    }

private:
    // What the eye can tell apart: where the slider is, whether it touches either end, and whether
    // there is anything to scroll. The numbers behind it are left out on purpose.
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

} // namespace

QTextOption log_view::text_option()
{
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

// Builds the measure in steps: the width, then wrap, which asks Qt's layout and is the reference,
// then the digit advances as a shortcut. The shortcut is kept only if its breaks agree with those
// of wrap on a long sample.
line_measure log_view::measure_for(const QFont& font, qreal width)
{
    line_measure m;
    if (width <= 0)
        return m;  // no width yet: lines end at line breaks only
    m.width = static_cast<std::int64_t>(width * 64);  // as the layout takes a line width
    // Font and width are captured by value, as the function is called long after this one has
    // returned.
    m.wrap = [font, width](std::string_view bytes, std::vector<std::size_t>& starts) {
        std::u16string text;
        log_text::append_text(text, bytes);
        std::vector<qsizetype> at;
        layout_breaks(to_qstring(text), font, width, at);
        // The layout gives break places in UTF-16 units, but the index wants bytes. The walker
        // goes through the bytes once, which works because the breaks come in rising order.
        log_text::walker w(bytes, 0);
        for (qsizetype p : at)
            if (w.walk_to(static_cast<std::size_t>(p)))
                starts.push_back(w.byte());
    };
    m.digits_usable = digits_add_up(font, m);
    if (m.digits_usable) {
        // And the breaks of a long run of values, with a leading blank as after a clear.
        receive_log sample;
        std::string text = " ";
        // A fixed seed, so every run tests the same text. The 32-bit product wraps around, and the
        // shift and mask give values from 0 to 255.
        std::uint32_t x = 12345;
        for (int k = 0; k < 600; ++k) {
            x = x * 1103515245 + 12345;
            text += std::to_string((x >> 16) & 0xFF) + ' ';
        }
        sample.assign(text);
        line_index fast(sample);
        // digits_usable is already true in m here, so the index under test may use the advances;
        // the comparison below then settles the flag.
        fast.set_measure(m);
        std::vector<std::size_t> laid;
        m.wrap(text, laid);
        std::vector<std::size_t> found;
        // Starts from the line after the first, since wrap does not report the start at 0 either.
        for (std::size_t s = fast.next_start(0); s != line_index::npos; s = fast.next_start(s))
            found.push_back(s);
        m.digits_usable = found == laid;
    }
    return m;
}

log_view::log_view(receive_log& log, QWidget* parent) : QAbstractScrollArea(parent), log_(log), index_(log)
{
    install_log_view_accessibility();

    // Must come before the connection to actionTriggered below, which is made to the bar in place
    // at that moment.
    setVerticalScrollBar(new log_scroll_bar(Qt::Vertical));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    // Spaces out the updates. The first sync runs at once and starts the timer; later ones set
    // pending_, and the timeout takes them in together and starts again. With nothing pending the
    // timer rests.
    cooldown_.setSingleShot(true);
    cooldown_.setInterval(update_interval_ms);
    connect(&cooldown_, &QTimer::timeout, this, [this] {
        if (pending_) {
            sync_now();
            cooldown_.start();
        }
    });

    // With an interval of 0 the timer fires on each turn of the event loop, so the repair goes on
    // in small portions and input is still handled in between.
    repair_.setInterval(0);
    connect(&repair_, &QTimer::timeout, this, [this] {
        if (!index_.repair(4000))
            repair_.stop();
        // The view stays on its text; the lines after the walk move as it goes.
        set_top_line(follow_ ? max_top() : index_.line_of(top_));
    });

    // Whether the view follows the newest values is the user's to say, by scrolling: a drag,
    // a wheel turn or a click on the bar that ends at the bottom follows, one that leaves it
    // above does not.
    QScrollBar* sb = verticalScrollBar();
    // Qt sends this signal after the slider position has moved but before the value follows, so
    // the position is the one to read here.
    connect(sb, &QScrollBar::actionTriggered, this,
            [this, sb](int) { follow_ = sb->sliderPosition() >= sb->maximum(); });

    resets_seen_ = log_.resets();
    remeasure();
    // The caret starts at the end, and sync_now keeps it there as values arrive.
    caret_ = anchor_ = end_seen_ = log_.size();
}

log_view::~log_view() = default;

qreal log_view::line_width() const
{
    // Never below 1, because measure_for takes a width of 0 as "do not wrap".
    return std::max<qreal>(viewport()->width() - 2 * margin, 1);
}

void log_view::remeasure()
{
    const qreal w = line_width();
    // Measuring lays out a long sample, so it is skipped when neither the width nor the font has
    // changed, as when just the height does.
    if (w == measured_width_ && font() == measured_font_)
        return;
    measured_width_ = w;
    measured_font_ = font();
    // The kept layouts were shaped with the old font.
    shown_.clear();
    index_.set_measure(measure_for(font(), w));
    // The digits' glyphs, for lines drawn from the measured advances.
    raw_font_ = QRawFont::fromFont(font());
    ascent_ = QFontMetricsF(font()).ascent();
    const QList<quint32> ids = raw_font_.glyphIndexesForString(QStringLiteral("0123456789"));
    // Glyph index 0 stands for a missing glyph. If any digit lacks one, draw_digits stays off and
    // the lines go through a text layout, which can take another font.
    digit_glyphs_ = index_.measure().digits_usable && raw_font_.isValid() && ids.size() == 10
        && std::none_of(ids.begin(), ids.end(), [](quint32 g) { return g == 0; });
    for (std::size_t k = 0; digit_glyphs_ && k < 10; ++k)
        digit_glyph_[k] = ids[static_cast<qsizetype>(k)];
    // After new breaks top_line_ no longer means the same text, but the byte offset top_ does, so
    // the line is looked up from it.
    set_top_line(follow_ ? max_top() : index_.line_of(top_));
}

int log_view::visible_lines() const
{
    const int ls = std::max(1, fontMetrics().lineSpacing());
    // Counts whole rows only. With 200 pixels under the margin and 16 per line the result is 12;
    // paintEvent still draws the half row below.
    return std::max(1, (viewport()->height() - margin) / ls);
}

std::uint64_t log_view::max_top() const
{
    const std::uint64_t n = index_.line_count();
    const auto vis = static_cast<std::uint64_t>(visible_lines());
    // The last line that can stand at the top: 100 lines with 12 visible give 88. A log that fits
    // gives 0.
    return n > vis ? n - vis : 0;
}

// Takes any line number and limits it to max_top. Arriving at the bottom turns follow_ on and any
// other place turns it off, so callers that want to keep following must pass max_top.
void log_view::set_top_line(std::uint64_t line)
{
    top_line_ = std::min(line, max_top());
    top_ = index_.line_start(top_line_);
    follow_ = top_line_ >= max_top();
    update_bar();
    viewport()->update();
}

// The bar counts lines; past what its int can count, a step stands for several.
void log_view::update_bar()
{
    const std::uint64_t top_max = max_top();
    constexpr std::uint64_t bar_max = std::uint64_t{1} << 30;
    // Below 2^30 the scale is 1 and a step is a line. At exactly 2^30 it is 2, and the range
    // shrinks to 2^29 steps, well within an int.
    scale_ = top_max / bar_max + 1;
    QScrollBar* sb = verticalScrollBar();
    auto* held = dynamic_cast<log_scroll_bar*>(sb);
    if (held)
        held->hold();
    // Setting the value makes Qt call scrollContentsBy; the flag keeps that from being taken for a
    // scroll by the user.
    setting_bar_ = true;
    sb->setRange(0, static_cast<int>((top_max + scale_ - 1) / scale_));
    sb->setPageStep(std::max(1, static_cast<int>(static_cast<std::uint64_t>(visible_lines()) / scale_)));
    sb->setSingleStep(1);
    // The bottom goes to the maximum directly, as the division can fall short. For a top_max of
    // 2^30 + 1 the scale is 2 and the maximum 2^29 + 1, but the division gives 2^29.
    sb->setValue(top_line_ >= top_max ? sb->maximum() : static_cast<int>(top_line_ / scale_));
    setting_bar_ = false;
    if (held)
        held->release();
}

// Turns a bar value back into a line when the user scrolls. follow_ is not touched here: the
// actionTriggered handler has already set it.
void log_view::scrollContentsBy(int, int)
{
    if (setting_bar_)
        return;
    const QScrollBar* sb = verticalScrollBar();
    const std::uint64_t top_max = max_top();
    // The maximum was rounded up, so multiplying it by the scale could pass the last line; it
    // stands for top_max itself.
    const std::uint64_t line = sb->value() >= sb->maximum() ? top_max
                                                            : static_cast<std::uint64_t>(sb->value()) * scale_;
    top_line_ = std::min(line, top_max);
    top_ = index_.line_start(top_line_);
    viewport()->update();
}

// Before the user's input is acted on: values that arrived go in first, so every move and
// edit is over the text as it is, and what is typed lands after them.
void log_view::flush()
{
    if (log_.resets() != resets_seen_ || log_.size() != end_seen_)
        sync_now();
    // sync_now stops after its time slice and may leave a rest. This takes in that rest, as edit
    // needs the index to cover the whole log.
    if (index_.indexed_size() < log_.size())
        index_.appended();
}

void log_view::sync()
{
    // A log shorter than what was indexed has been cut behind the index's back, and counts as a
    // reset.
    const bool reset = log_.resets() != resets_seen_ || log_.size() < index_.indexed_size();
    if (!reset && log_.size() == index_.indexed_size())
        return;
    // A reset does not wait for the cooldown, since the lines on the screen point at text that is
    // gone.
    if (cooldown_.isActive() && !reset) {
        pending_ = true;
        return;
    }
    sync_now();
    cooldown_.start();
}

void log_view::sync_now()
{
    pending_ = false;
    if (log_.resets() != resets_seen_ || log_.size() < index_.indexed_size()) {
        // A clear: the old text and what was done to it are gone.
        resets_seen_ = log_.resets();
        index_.reset();
        repair_.stop();
        undo_.clear();
        redo_.clear();
        caret_ = anchor_ = end_seen_ = log_.size();
        top_ = 0;
        top_line_ = 0;
        follow_ = true;
    } else if (log_.size() > index_.indexed_size()) {
        // A caret at the end stays at the end, so what is typed there goes after the values.
        if (caret_ == end_seen_)
            caret_ = log_.size();
        if (anchor_ == end_seen_)
            anchor_ = log_.size();
        // Set after the caret and anchor are compared with the old end; the other way round they
        // would not be seen to stand at it.
        end_seen_ = log_.size();
        // A long backlog (after the window was busy) is taken in a slice at a time, so the
        // status tick and the receive path run between the slices.
        QElapsedTimer spent;
        spent.start();
        // At least one slice is taken even when time is short, so each call makes progress.
        do
            index_.appended(catch_up_bytes);
        while (index_.indexed_size() < log_.size() && spent.elapsed() < catch_up_ms);
        // The flag keeps a single follow-up queued, however many syncs happen before it runs. Tied
        // to this, the timer call is dropped if the view is destroyed first.
        if (index_.indexed_size() < log_.size() && !catching_up_) {
            catching_up_ = true;
            QTimer::singleShot(0, this, [this] {
                catching_up_ = false;
                sync_now();
            });
        }
    } else {
        // Nothing new, so neither the view nor a screen reader is disturbed.
        return;
    }
    // Scrolled back, the view stays on the text it shows.
    set_top_line(follow_ ? max_top() : index_.line_of(top_));
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

// Lays out one line that the index has already cut to length. Wrapping is off, so a small rounding
// difference cannot break it a second time.
std::unique_ptr<QTextLayout> log_view::make_layout(std::string_view shown) const
{
    std::u16string text;
    log_text::append_text(text, shown);
    auto layout = std::make_unique<QTextLayout>(to_qstring(text), font());
    QTextOption one_line = text_option();
    one_line.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(one_line);
    layout->setCacheEnabled(true);  // painted again from its glyphs while the line stays in view
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout->endLayout();
    return layout;
}

// The layout of the line that starts at byte start, which must be a line start. On request it also
// gives the byte where the visible text ends, without the line break, and the bytes themselves.
std::unique_ptr<QTextLayout> log_view::layout_line(std::size_t start, std::size_t* text_end, std::string* bytes) const
{
    const std::size_t next = index_.next_start(start);
    const std::size_t end = next == line_index::npos ? log_.size() : next;
    const std::string all = log_.copy(start, end - start);
    const std::string_view shown = without_break(all);
    if (text_end)
        *text_end = start + shown.size();
    if (bytes)
        *bytes = std::string(shown);
    return make_layout(shown);
}

QPoint log_view::line_origin(int row) const
{
    return {margin, margin + row * fontMetrics().lineSpacing()};
}

void log_view::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const auto [sel_a, sel_b] = selection();
    const int ls = std::max(1, fontMetrics().lineSpacing());
    const bool show_caret = hasFocus() && isEnabled();
    std::vector<shown_line> now;
    std::size_t s = top_;
    // Goes on to the bottom edge of the viewport, so a last row that is partly cut off is drawn
    // too.
    for (int row = 0; margin + row * ls < viewport()->height(); ++row) {
        const std::size_t next = index_.next_start(s);
        const std::size_t line_stop = next == line_index::npos ? log_.size() : next;
        const std::string all = log_.copy(s, line_stop - s);
        const std::string_view bytes = without_break(all);
        const std::size_t end = s + bytes.size();
        const QPointF at(margin, margin + row * ls);
        // A caret at the boundary of two lines belongs to the later one: with a line from 0 to 10
        // and the next starting at 10, caret 10 shows on the next. The last line has no successor
        // and takes the end of the log as well.
        const bool caret_here = caret_ >= s && (caret_ < line_stop || next == line_index::npos);
        const bool selected = sel_a < line_stop && sel_b > s;
        // The log's own lines, digits and blanks with nothing on them, are drawn from the
        // glyphs and advances the index measures with: no shaping, as a stream goes by.
        if (!selected && !(show_caret && caret_here) && draw_digits(p, at, bytes)) {
            if (next == line_index::npos)
                break;
            s = next;
            continue;
        }
        // A line still in view since the last paint keeps its layout and glyphs.
        auto kept = std::find_if(shown_.begin(), shown_.end(),
                                 [&](const shown_line& l) { return l.start == s && l.bytes == bytes && l.layout; });
        // Moving the layout out leaves an empty pointer in shown_, which the search above passes
        // over because it tests l.layout.
        now.push_back({s, std::string(bytes), kept != shown_.end() ? std::move(kept->layout) : make_layout(bytes)});
        QTextLayout* layout = now.back().layout.get();
        QList<QTextLayout::FormatRange> sel;
        if (sel_a < line_stop && sel_b > s) {
            const std::size_t a = std::max(sel_a, s) - s;
            const std::size_t b = std::min(sel_b, end);
            // For "12 34\n" at byte 100, the text ends at 105 and the next line starts at 106.
            // With 103 to 106 selected, r.start is 3, ub is 5, and the length is 5 - 3 + 1 = 3:
            // the two digits and a blank for the break.
            QTextLayout::FormatRange r;
            r.start = static_cast<int>(log_text::units(bytes.substr(0, a)));
            const std::size_t ub = b > s ? log_text::units(bytes.substr(0, b - s)) : 0;
            // A selected line break shows as a blank's width of selection.
            r.length = static_cast<int>(ub) - r.start + (sel_b > end && next != line_index::npos && end < line_stop ? 1 : 0);
            r.format.setBackground(palette().brush(QPalette::Highlight));
            r.format.setForeground(palette().brush(QPalette::HighlightedText));
            if (r.length > 0)
                sel.push_back(r);
        }
        layout->draw(&p, at, sel);
        if (show_caret && caret_here) {
            const auto col = static_cast<int>(log_text::units(bytes.substr(0, std::min(caret_, end) - s)));
            layout->drawCursor(&p, at, col);
        }
        if (next == line_index::npos)
            break;
        s = next;
    }
    // Lines that have left the view drop their layouts here, so the store never grows past one
    // screen.
    shown_ = std::move(now);
}

// Draws a line made of digits and blanks from the measured advances. It returns false before
// anything is painted if the font does not allow it or another character turns up, and the caller
// then uses a layout.
bool log_view::draw_digits(QPainter& p, QPointF at, std::string_view bytes)
{
    if (!digit_glyphs_ || bytes.empty())
        return false;
    const auto& adv = index_.measure().advance;
    glyph_ids_.clear();
    glyph_at_.clear();
    std::int64_t x = 0;
    for (const char ch : bytes) {
        std::size_t k = 0;
        if (ch >= '0' && ch <= '9')
            k = static_cast<std::size_t>(ch - '0');
        else if (ch == ' ')
            k = 10;
        else
            return false;
        // A blank has no glyph to draw and just moves x on.
        if (k != 10) {
            glyph_ids_.push_back(digit_glyph_[k]);
            glyph_at_.push_back(QPointF(static_cast<qreal>(x) / 64, 0));
        }
        x += adv[k];
    }
    QGlyphRun run;
    run.setRawFont(raw_font_);
    run.setGlyphIndexes(glyph_ids_);
    run.setPositions(glyph_at_);
    p.setPen(palette().color(QPalette::Text));
    // Glyph positions are on the baseline, while at is the top of the row, hence the ascent.
    p.drawGlyphRun(at + QPointF(0, ascent_), run);
    return true;
}

QStringList log_view::shown_lines() const
{
    QStringList out;
    std::size_t s = top_;
    for (int row = 0; row < visible_lines(); ++row) {
        std::size_t end = 0;
        out.push_back(layout_line(s, &end)->text());
        const std::size_t next = index_.next_start(s);
        if (next == line_index::npos)
            break;
        s = next;
    }
    return out;
}

// The selected bytes as first and one past the last, whichever way the user dragged. Both are
// equal when nothing is selected.
std::pair<std::size_t, std::size_t> log_view::selection() const
{
    return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

QString log_view::text_of(std::size_t from, std::size_t to) const
{
    std::u16string text;
    if (to > from)
        log_text::append_text(text, log_.copy(from, to - from), u'\n');
    return to_qstring(text);
}

// The x of a byte within its line, without the margin. A byte inside the line break counts as the
// end of the text.
qreal log_view::x_of(std::size_t byte) const
{
    const std::size_t s = index_.line_start(index_.line_of(byte));
    std::size_t end = 0;
    std::string bytes;
    const auto layout = layout_line(s, &end, &bytes);
    const auto col = static_cast<int>(log_text::units(std::string_view(bytes).substr(0, std::min(byte, end) - s)));
    return layout->lineAt(0).cursorToX(col);
}

std::size_t log_view::byte_at(std::uint64_t line, qreal x) const
{
    const std::size_t s = index_.line_start(line);
    std::size_t end = 0;
    std::string bytes;
    const auto layout = layout_line(s, &end, &bytes);
    const int col = layout->lineAt(0).xToCursor(x);
    // Limited to the line's last caret place. Otherwise a click to the right of a wrapped line
    // would give the start of the next line, and the caret would appear one row lower.
    return std::min(index_.byte_at_column(s, static_cast<std::size_t>(std::max(col, 0))), line_end_caret(s));
}

// The last place for the caret on the line starting at `start`: the end of its text, or, where
// the line wraps, before the blank it ends with; the end of a wrapped line is where the next
// one starts, and the caret there shows on the next line.
std::size_t log_view::line_end_caret(std::size_t start) const
{
    const std::size_t next = index_.next_start(start);
    const std::size_t end = index_.text_end(start);
    // For "12 34 " wrapped at byte 6, the text end and the next start are both 6, so the result is
    // 5, before the blank. For "12 34\n" the text ends at 5, before the break, and 5 is returned
    // as it is.
    if (next == line_index::npos || end != next || end == start)
        return end;
    return index_.char_before(end);
}

QRect log_view::caret_rect(std::size_t byte) const
{
    const std::uint64_t line = index_.line_of(byte);
    // One row more than visible_lines is let through, for the partly shown row at the bottom.
    // Outside of that the result is an empty rectangle.
    if (line < top_line_ || line > top_line_ + static_cast<std::uint64_t>(visible_lines()))
        return {};
    const QPoint o = line_origin(static_cast<int>(line - top_line_));
    return {o.x() + qRound(x_of(byte)), o.y(), 1, fontMetrics().lineSpacing()};
}

std::size_t log_view::byte_at_point(QPoint pt) const
{
    const int ls = std::max(1, fontMetrics().lineSpacing());
    // Points above the first row need their own case, since integer division rounds towards zero
    // and would put -3 / 16 in row 0. Row -1 then means the line above the view, which dragging
    // upwards relies on.
    const int row = (pt.y() - margin) < 0 ? -1 : (pt.y() - margin) / ls;
    std::uint64_t line = top_line_;
    if (row < 0)
        line = top_line_ > 0 ? top_line_ - 1 : 0;
    else
        line = std::min(top_line_ + static_cast<std::uint64_t>(row), index_.line_count() - 1);
    return byte_at(line, pt.x() - margin);
}

void log_view::scroll_to_byte(std::size_t byte)
{
    const std::uint64_t line = index_.line_of(std::min(byte, log_.size()));
    // Scrolls only when the line is out of view, and then puts it at the top, as far as max_top
    // allows.
    if (line < top_line_ || line >= top_line_ + static_cast<std::uint64_t>(visible_lines()))
        set_top_line(line);
}

void log_view::ensure_caret_visible()
{
    const std::uint64_t line = index_.line_of(caret_);
    const auto vis = static_cast<std::uint64_t>(visible_lines());
    if (line < top_line_)
        set_top_line(line);
    else if (line >= top_line_ + vis)
        set_top_line(line - vis + 1);
}

void log_view::tell_caret()
{
    if (!QAccessible::isActive())
        return;
    // The event counts in int, so offsets past its range are reported as the largest int.
    QAccessibleTextCursorEvent ev(this, static_cast<int>(std::min<std::size_t>(caret_, std::numeric_limits<int>::max())));
    QAccessible::updateAccessibility(&ev);
}

void log_view::set_caret(std::size_t byte, bool keep_anchor)
{
    caret_ = std::min(byte, log_.size());
    if (!keep_anchor)
        anchor_ = caret_;
    // Any move that is not up or down forgets the column that move_lines aims for; -1 means none
    // is set.
    goal_x_ = -1;
    moved();
}

void log_view::moved()
{
    ensure_caret_visible();
    viewport()->update();
    tell_caret();
}

void log_view::move_lines(std::int64_t by, bool keep_anchor)
{
    // The first step up or down notes the caret's x, and the following steps aim for it again. A
    // run through a short line thus comes back to the old column on the next long one.
    if (goal_x_ < 0)
        goal_x_ = x_of(caret_);
    const std::uint64_t line = index_.line_of(caret_);
    const std::uint64_t last = index_.line_count() - 1;
    std::uint64_t to = line;
    if (by < 0)
        to = line > static_cast<std::uint64_t>(-by) ? line - static_cast<std::uint64_t>(-by) : 0;
    else
        to = std::min(last, line + static_cast<std::uint64_t>(by));
    const qreal goal = goal_x_;
    // With no line left in that direction, the caret goes to the very start or the very end of the
    // log.
    if (to == line && by < 0)
        caret_ = 0;
    else if (to == line && by > 0)
        caret_ = log_.size();
    else
        caret_ = byte_at(to, goal);
    if (!keep_anchor)
        anchor_ = caret_;
    moved();
    goal_x_ = goal;
}

bool log_view::refuse_if_too_large(std::size_t bytes)
{
    if (bytes <= clipboard_limit)
        return false;
    // The size is rounded up, so a selection one byte over the limit is not shown as equal to it.
    show_message(this, window()->windowTitle(),
                 QStringLiteral("所选内容太大（%1 MB），无法复制到剪贴板：一次最多复制 %2 MB。"
                                "请选择较少的内容，或保存文件后在其他程序中打开。")
                     .arg(static_cast<qulonglong>((bytes + (1 << 20) - 1) >> 20))
                     .arg(static_cast<qulonglong>(clipboard_limit >> 20)),
                 QMessageBox::Warning);
    return true;
}

void log_view::copy()
{
    flush();
    // Read after flush, which may move a caret or anchor that stands at the end.
    const auto [a, b] = selection();
    if (a == b || refuse_if_too_large(b - a))
        return;
    QApplication::clipboard()->setText(text_of(a, b));
}

void log_view::cut()
{
    flush();
    const auto [a, b] = selection();
    // Text that is too large to copy is not removed either.
    if (a == b || refuse_if_too_large(b - a))
        return;
    QApplication::clipboard()->setText(text_of(a, b));
    edit(a, b - a, {});
}

void log_view::paste()
{
    flush();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    if (m && m->hasText())
        insert_text(m->text());
}

void log_view::select_all()
{
    flush();
    anchor_ = 0;
    caret_ = log_.size();
    // Repaints without going through moved, so the view stays where it is although the caret is
    // now at the end.
    viewport()->update();
    tell_caret();
}

void log_view::insert_text(const QString& text, bool typing)
{
    const auto [a, b] = selection();
    // Typing over a selection is not marked as typing, so it becomes an undo step of its own that
    // can bring the replaced text back.
    edit(a, b - a, log_text::log_bytes(view_of(text)), typing && a == b);
}

// One edit of the log: values that arrived meanwhile go in first, so what the user types lands
// after them in the log just as it does on the screen.
bool log_view::edit(std::size_t pos, std::size_t len, const std::string& with, bool typing)
{
    if (log_.size() != index_.indexed_size() || log_.resets() != resets_seen_) {
        // Input handlers flush before they place an edit; one that did not is refused rather
        // than put at a place the text no longer means.
        return false;
    }
    if (len == 0 && with.empty())
        return true;
    // Taking out more than a clipboard's worth is not kept for undo: the history goes instead.
    const bool keep = len <= clipboard_limit;
    // Copied before the replacement, as the log no longer has the text afterwards.
    std::string removed = keep ? log_.copy(pos, len) : std::string();
    if (!log_.replace(pos, len, with)) {
        emit edit_refused();
        return false;
    }
    // Must follow the change in the log directly: the caret and scroll code below asks the index
    // about the new text.
    index_.replaced(pos, len, with.size());
    // The redo steps hold offsets into the text as it was before this edit. For the same reason
    // undo_ is emptied below when an edit is not kept.
    redo_.clear();
    if (!keep) {
        undo_.clear();
    } else if (typing && !undo_.empty() && undo_.back().typing && undo_.back().removed.empty()
               && undo_.back().pos + undo_.back().inserted.size() == pos) {
        // Typing that goes on where the last step ended joins it: after "ab" at 10, a "c" at 12
        // makes one step "abc" at 10, undone in one go.
        undo_.back().inserted += with;
    } else {
        undo_.push_back({pos, std::move(removed), with, typing});
    }
    caret_ = anchor_ = pos + with.size();
    goal_x_ = -1;
    after_edit();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent ev(this, static_cast<int>(std::min<std::size_t>(pos, std::numeric_limits<int>::max())),
                                      QString(), QString());
        QAccessible::updateAccessibility(&ev);
    }
    moved();
    return true;
}

void log_view::after_edit()
{
    // The top line keeps its number, but its byte offset may have shifted and the line count
    // changed, so both are worked out again.
    set_top_line(top_line_);
    if (index_.repairing() && !repair_.isActive())
        repair_.start();
}

void log_view::undo()
{
    replay(undo_, redo_, true);
}

void log_view::redo()
{
    replay(redo_, undo_, false);
}

// Takes the last step of `from` back (undoing) or does it again, and files it in `to`. An undo
// selects the text it brought back; a redo leaves the caret after what it put in.
void log_view::replay(std::vector<edit_step>& from, std::vector<edit_step>& to, bool undoing)
{
    flush();
    if (from.empty())
        return;
    edit_step s = std::move(from.back());
    from.pop_back();
    // Values that arrive are added at the end of the log, so the offset and length of a step still
    // fit the text. Both names refer into s and hold until it is moved into to.
    const std::string& now = undoing ? s.inserted : s.removed;  // what the log holds at s.pos
    const std::string& then = undoing ? s.removed : s.inserted;
    if (!log_.replace(s.pos, now.size(), then)) {
        emit edit_refused();
        return;
    }
    index_.replaced(s.pos, now.size(), then.size());
    caret_ = s.pos + then.size();
    anchor_ = undoing ? s.pos : caret_;
    // A step done again is closed: typing after it starts a new step instead of joining it.
    if (!undoing)
        s.typing = false;
    to.push_back(std::move(s));
    after_edit();
    moved();
}

void log_view::keyPressEvent(QKeyEvent* e)
{
    // Comes before the selection and size are read, since it can change both.
    flush();
    const auto [a, b] = selection();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const std::size_t size = log_.size();
    auto line_of_caret = [this] { return index_.line_start(index_.line_of(caret_)); };
    auto go = [&](std::size_t to, bool keep) {
        caret_ = std::min(to, size);
        if (!keep)
            anchor_ = caret_;
        goal_x_ = -1;
        moved();
    };
    // One line less than a screen, so a line of the old page stays in view.
    const auto page = static_cast<std::int64_t>(std::max(1, visible_lines() - 1));

    if (e->matches(QKeySequence::Copy)) {
        copy();
    } else if (e->matches(QKeySequence::Cut)) {
        cut();
    } else if (e->matches(QKeySequence::Paste)) {
        paste();
    } else if (e->matches(QKeySequence::Undo)) {
        undo();
    } else if (e->matches(QKeySequence::Redo)) {
        redo();
    } else if (e->matches(QKeySequence::SelectAll)) {
        select_all();
    } else if (e->matches(QKeySequence::MoveToStartOfDocument) || e->matches(QKeySequence::SelectStartOfDocument)) {
        go(0, shift);
    } else if (e->matches(QKeySequence::MoveToEndOfDocument) || e->matches(QKeySequence::SelectEndOfDocument)) {
        go(size, shift);
        // Being at max_top turns follow_ on, so the view goes along with new values from here.
        set_top_line(max_top());
    } else if (e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::SelectNextPage)) {
        const qreal goal = goal_x_;
        // The view moves first and the caret by the same number of lines after it, so the caret
        // keeps its row on the screen where the log is long enough.
        set_top_line(top_line_ + static_cast<std::uint64_t>(page));
        goal_x_ = goal;
        move_lines(page, shift);
    } else if (e->matches(QKeySequence::MoveToPreviousPage) || e->matches(QKeySequence::SelectPreviousPage)) {
        const qreal goal = goal_x_;
        set_top_line(top_line_ > static_cast<std::uint64_t>(page) ? top_line_ - static_cast<std::uint64_t>(page) : 0);
        goal_x_ = goal;
        move_lines(-page, shift);
    } else if (e->matches(QKeySequence::MoveToNextLine) || e->matches(QKeySequence::SelectNextLine)) {
        move_lines(1, shift);
    } else if (e->matches(QKeySequence::MoveToPreviousLine) || e->matches(QKeySequence::SelectPreviousLine)) {
        move_lines(-1, shift);
    } else if (e->matches(QKeySequence::MoveToNextChar) || e->matches(QKeySequence::SelectNextChar)) {
        // Without Shift, an arrow key drops the selection and goes to its near end rather than
        // moving one character from the caret.
        go(!shift && a != b ? b : index_.char_after(caret_), shift);
    } else if (e->matches(QKeySequence::MoveToPreviousChar) || e->matches(QKeySequence::SelectPreviousChar)) {
        go(!shift && a != b ? a : index_.char_before(caret_), shift);
    } else if (e->matches(QKeySequence::MoveToStartOfLine) || e->matches(QKeySequence::SelectStartOfLine)) {
        go(line_of_caret(), shift);
    } else if (e->matches(QKeySequence::MoveToEndOfLine) || e->matches(QKeySequence::SelectEndOfLine)) {
        go(line_end_caret(line_of_caret()), shift);
    } else if (e->matches(QKeySequence::InsertParagraphSeparator) || e->matches(QKeySequence::InsertLineSeparator)) {
        insert_text(QStringLiteral("\n"));
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (a != b)
            edit(a, b - a, {});
        else if (caret_ > 0) {
            // Steps back over a whole character, so a character of several bytes is not cut in the
            // middle.
            const std::size_t from = index_.char_before(caret_);
            edit(from, caret_ - from, {});
        }
    } else if (e->matches(QKeySequence::Delete)) {
        if (a != b)
            edit(a, b - a, {});
        else if (caret_ < size)
            edit(caret_, index_.char_after(caret_) - caret_, {});
    } else {
        const QString t = e->text();
        // A tab is let in by name because isPrint does not count it as printable.
        const bool printable = !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) {
            return c.isPrint() || c == u'\t';
        });
        if (printable && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            insert_text(t, true);
        } else {
            // Keys with no use here go to the base class, and the return leaves its decision about
            // accepting the event alone.
            QAbstractScrollArea::keyPressEvent(e);
            return;
        }
    }
    e->accept();
}

void log_view::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    flush();
    // With Shift the anchor stays, so the click extends the selection.
    set_caret(byte_at_point(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void log_view::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    const QPoint pt = e->position().toPoint();
    // Dragging past the top or the bottom scrolls a line at a time.
    if (pt.y() < 0 && top_line_ > 0)
        set_top_line(top_line_ - 1);
    else if (pt.y() > viewport()->height() && top_line_ < max_top())
        set_top_line(top_line_ + 1);
    // The anchor is left where the press put it, which makes the drag a selection.
    caret_ = byte_at_point(pt);
    goal_x_ = -1;
    moved();
}

void log_view::mouseReleaseEvent(QMouseEvent* e)
{
    e->setAccepted(e->button() == Qt::LeftButton);
}

void log_view::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The value under the pointer, with its blank.
    const std::size_t at = byte_at_point(e->position().toPoint());
    // Searches 16 bytes to either side of the pointer. In "12 255 7" with the pointer at byte 4,
    // the blanks are found at 2 and 6, so the anchor is 3 and the caret 7, which selects "255 ".
    const std::size_t from = at >= 16 ? at - 16 : 0;
    const std::string near = log_.copy(from, 32);
    const std::size_t q = at - from;
    // At q = 0 there is nothing to the left, and q - 1 would wrap around and search the whole
    // piece.
    const std::size_t ws = q == 0 ? std::string::npos : near.rfind(' ', q - 1);
    const std::size_t we = near.find(' ', q);
    // With no blank found, the selection ends at the edge of the piece, which may be the edge of
    // the log.
    anchor_ = ws == std::string::npos ? from : from + ws + 1;
    caret_ = we == std::string::npos ? std::min(log_.size(), from + near.size()) : from + we + 1;
    moved();
}

void log_view::contextMenuEvent(QContextMenuEvent* e)
{
    flush();
    const auto [a, b] = selection();
    QMenu menu(this);
    menu.addAction(QStringLiteral("撤消(&U)"), this, &log_view::undo)->setEnabled(!undo_.empty());
    menu.addAction(QStringLiteral("重做(&R)"), this, &log_view::redo)->setEnabled(!redo_.empty());
    menu.addSeparator();
    menu.addAction(QStringLiteral("剪切(&T)"), this, &log_view::cut)->setEnabled(a != b);
    menu.addAction(QStringLiteral("复制(&C)"), this, &log_view::copy)->setEnabled(a != b);
    const QMimeData* m = QApplication::clipboard()->mimeData();
    menu.addAction(QStringLiteral("粘贴(&P)"), this, &log_view::paste)->setEnabled(m && m->hasText());
    menu.addAction(QStringLiteral("删除(&D)"), this, [this] {
        flush();  // values came in while the menu was open
        const auto [x, y] = selection();
        edit(x, y - x, {});
    })->setEnabled(a != b);
    menu.addSeparator();
    menu.addAction(QStringLiteral("全选(&A)"), this, &log_view::select_all);
    // Runs an event loop of its own, so values can arrive while the menu is open. The actions
    // flush again when chosen and do not rely on a and b from above.
    menu.exec(e->globalPos());
}

void log_view::inputMethodEvent(QInputMethodEvent* e)
{
    flush();
    // Text still being composed is not shown in the log; it goes in once the input method commits
    // it.
    if (!e->commitString().isEmpty())
        insert_text(e->commitString());
    e->accept();
}

QVariant log_view::inputMethodQuery(Qt::InputMethodQuery q) const
{
    switch (q) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // Lets the input method place its window beside the caret.
        return caret_rect(caret_);
    case Qt::ImFont:
        return font();
    default:
        return QAbstractScrollArea::inputMethodQuery(q);
    }
}

void log_view::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The caret is drawn only with the focus, so it has to appear now and vanish in focusOutEvent.
    viewport()->update();
}

void log_view::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void log_view::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    remeasure();
    // remeasure returns early when only the height changed, yet the number of visible rows, and
    // with it max_top and the bar, may differ.
    set_top_line(follow_ ? max_top() : top_line_);
}

void log_view::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    // The base class has handled the event first, so font() already gives the new font.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::ApplicationFontChange)
        remeasure();
}

} // namespace dso
