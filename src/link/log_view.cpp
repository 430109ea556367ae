#include "log_view.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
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

QString to_shown(std::string_view s)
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
        if (ch.cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(ch.cp)));
            out.append(QChar(QChar::lowSurrogate(ch.cp)));
        } else {
            out.append(QChar(static_cast<char16_t>(ch.cp)));
        }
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

// Walks the shown text from its start to given document positions.
class position_walker {
public:
    explicit position_walker(std::string_view s) : begin_(bytes_of(s)), p_(begin_), end_(begin_ + s.size()) {}

    // Moves to document position `unit` (not behind the current one); false when it falls
    // inside a character (half a surrogate pair) or past the end.
    bool walk_to(std::size_t unit)
    {
        while (units_ < unit && p_ != end_) {
            const shown_char ch = next_char(p_, end_);
            p_ += ch.bytes;
            units_ += ch.units;
        }
        return units_ == unit;
    }

    std::size_t byte() const { return static_cast<std::size_t>(p_ - begin_); }

private:
    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    std::size_t units_ = 0;
};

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

    resets_seen_ = log_.resets();
    rebuild(tail_start(log_.text().size()), true);
}

void log_view::set_shown_limits(std::size_t keep, std::size_t limit)
{
    keep_ = std::max<std::size_t>(keep, 1);
    limit_ = std::max(limit, keep_);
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
    // Undo would take back text the program put in (or positions it moved); our changes are
    // never undone, so the history of edits before them goes.
    setUndoRedoEnabled(false);
    QTextCursor c(document());
    if (begin > begin_) {
        const std::size_t cut = units_of(std::string_view(t).substr(begin_, begin - begin_));
        c.setPosition(0);
        c.setPosition(static_cast<int>(cut), QTextCursor::KeepAnchor);
        c.removeSelectedText();
        units_ -= cut;
        begin_ = begin;
    }
    if (t.size() > end_) {
        const std::string_view added = std::string_view(t).substr(end_);
        c.movePosition(QTextCursor::End);
        c.insertText(to_shown(added));
        units_ += units_of(added);
        end_ = t.size();
    }
    setUndoRedoEnabled(true);
    programmatic_ = false;

    if (at_bottom)
        scroll_to_bottom();
    update_notice();
}

// Where the shown part starts when it is cut back: after a blank (a value boundary) at or
// after size - keep_; if there is none near, at a character boundary there.
std::size_t log_view::tail_start(std::size_t size) const
{
    if (size <= keep_)
        return 0;
    const std::string& t = log_.text();
    const std::size_t from = std::max(size - keep_, begin_ < size ? begin_ : 0);
    const std::size_t look = std::min(size - from, keep_ / 2);
    if (const void* q = std::memchr(t.data() + from, ' ', look))
        return static_cast<std::size_t>(static_cast<const char*>(q) - t.data()) + 1;
    if (from >= begin_ && begin_ < end_) {
        // Step whole characters from the shown start, so the cut matches the box's text.
        const unsigned char* const base = bytes_of(t);
        const unsigned char* p = base + begin_;
        const unsigned char* const stop = base + from;
        const unsigned char* const end = base + size;
        while (p < stop)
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
    const std::string_view shown = std::string_view(t).substr(begin_);

    programmatic_ = true;
    setUndoRedoEnabled(false);
    setPlainText(to_shown(shown));
    setUndoRedoEnabled(true);
    programmatic_ = false;
    units_ = units_of(shown);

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
    const QScrollBar* sb = verticalScrollBar();
    return sb->value() >= sb->maximum();
}

void log_view::scroll_to_bottom()
{
    QScrollBar* sb = verticalScrollBar();
    sb->setValue(sb->maximum());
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
    if (position < 0 || removed < 0 || added < 0
        || units_ - static_cast<std::size_t>(removed) + static_cast<std::size_t>(added) != new_units
        || static_cast<std::size_t>(position + removed) > units_) {
        take_whole_box();
        return;
    }

    const std::string_view shown = std::string_view(log_.text()).substr(begin_, end_ - begin_);
    position_walker w(shown);
    if (!w.walk_to(static_cast<std::size_t>(position))) {
        take_whole_box();
        return;
    }
    const std::size_t b0 = begin_ + w.byte();
    if (!w.walk_to(static_cast<std::size_t>(position + removed))) {
        take_whole_box();
        return;
    }
    const std::size_t b1 = begin_ + w.byte();

    QTextCursor c(document());
    c.setPosition(position);
    c.setPosition(position + added, QTextCursor::KeepAnchor);
    const std::string with = from_shown(c.selectedText());

    log_.replace(b0, b1 - b0, with);
    end_ = end_ - (b1 - b0) + with.size();
    units_ = new_units;

    // Taking out what stood between a lone CR and a lone LF (only a log put in whole can hold
    // those) joins them into one line break: the box has one more than the text now.
    const std::string& t = log_.text();
    if (with.empty() && b0 > begin_ && b0 < end_ && t[b0 - 1] == '\r' && t[b0] == '\n') {
        const int caret = textCursor().position();
        rebuild(begin_, false);
        QTextCursor k = textCursor();
        k.setPosition(std::min(caret, static_cast<int>(units_)));
        setTextCursor(k);
        return;
    }
    update_notice();
}

// When Qt reports a change we cannot place, the box's whole text replaces the shown part:
// nothing the user did is lost, at the price of one copy of the shown part.
void log_view::take_whole_box()
{
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    const std::string with = from_shown(c.selectedText());
    log_.replace(begin_, end_ - begin_, with);
    end_ = begin_ + with.size();
    units_ = static_cast<std::size_t>(std::max(document()->characterCount() - 1, 0));
    update_notice();
}

// Values that arrived meanwhile go in first, so what the user types lands after them in the
// log just as it does on the screen.
void log_view::flush_before_edit()
{
    if (changed())
        sync_now();
}

void log_view::keyPressEvent(QKeyEvent* e)
{
    // Undo and redo act on the history, which a flush would clear.
    if (!e->matches(QKeySequence::Undo) && !e->matches(QKeySequence::Redo) && !isReadOnly())
        flush_before_edit();
    QPlainTextEdit::keyPressEvent(e);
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
    if (show && notice_units_ != units_) {
        notice_units_ = units_;
        const std::string n = number_text(static_cast<std::int32_t>(std::min<std::size_t>(units_, 0x7fffffff)));
        notice_->setText(QString::fromUtf8("仅显示最近的 %1 个字符，更早的数据未显示，但已全部保留")
                             .arg(QString::fromStdString(n)));
    }
    if (show == !notice_->isHidden())
        return;
    if (show) {
        const int h = notice_->sizeHint().height();
        setViewportMargins(0, h, 0, 0);
        notice_->show();
        place_notice();
    } else {
        notice_->hide();
        notice_units_ = 0;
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
