// SPDX-License-Identifier: MIT
#include "log_view_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <limits>
#include <string>

#include "log_lines.h"
#include "log_view.h"

namespace dso {

namespace {

// The screen reader's view of the box: the log's text around the caret and in view, by its
// offsets in the log.
class log_view_accessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit log_view_accessible(log_view* v) : QAccessibleWidget(v, QAccessible::EditableText), v_(v) {}

    // Qt asks for the text methods through this void pointer. The static_cast must stay, because
    // it moves the pointer from this object to its second base class, whose address differs.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        // Starts from the widget's own state, so that what the base reports, such as focus or
        // disabled, is kept and the text flags are added to it.
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // The value is only the lines in view, so its cost does not grow with the log; the rest is
        // read by offset through the text methods.
        if (t == QAccessible::Value)
            return v_->shown_lines().join(u'\n');
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override
    {
        const auto [a, b] = v_->selection();
        *start = *end = 0;
        // There is at most one selection, so any other index gets the empty range 0, 0, as does a
        // caret that sits on its anchor.
        if (index == 0 && a != b) {
            *start = clamp(a);
            *end = clamp(b);
        }
    }
    int selectionCount() const override { return v_->caret() != v_->anchor() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Setting the caret where it already is, without keeping the anchor, drops the selection and
    // leaves the caret in place.
    void removeSelection(int) override { v_->set_caret(v_->caret()); }
    void setSelection(int, int start, int end) override
    {
        // The order matters: the first call sets the anchor at start, the second moves the caret
        // alone. An end before start therefore leaves the caret ahead of the anchor.
        v_->set_caret(bytes(start));
        v_->set_caret(bytes(end), true);
    }
    int cursorPosition() const override { return clamp(v_->caret()); }
    void setCursorPosition(int position) override { v_->set_caret(bytes(position)); }
    QString text(int start, int end) const override
    {
        const std::size_t a = bytes(start);
        // An end before the start gives an empty range instead of a reversed one.
        const std::size_t b = std::max(a, bytes(end));
        // A reader asks for what it reads out; more than a clipboard's worth is not that.
        return v_->text_of(a, std::min(b, a + log_view::clipboard_limit));
    }
    // Counts bytes, in line with the offsets used here, and takes the same indexed size that
    // bytes() limits offsets to.
    int characterCount() const override { return clamp(v_->lines().indexed_size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        return around(bytes(offset), type, 0, start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        return around(bytes(offset), type, -1, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        return around(bytes(offset), type, 1, start, end);
    }

    QRect characterRect(int offset) const override
    {
        const QRect r = v_->caret_rect(bytes(offset));
        if (r.isEmpty())
            return {};
        const QPoint g = v_->viewport()->mapToGlobal(r.topLeft());
        // The caret's rectangle is widened by an average character, at least one pixel, as an
        // estimate of the character's size: 1 wide with an average of 7 gives 8.
        return {g, r.size() + QSize(std::max(1, v_->fontMetrics().averageCharWidth()), 0)};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return clamp(v_->byte_at_point(v_->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { v_->scroll_to_byte(bytes(start)); }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    static int clamp(std::size_t b)
    {
        // Qt's offsets are int while the log's are size_t, so every position beyond the largest
        // int is reported as that int.
        return static_cast<int>(std::min<std::size_t>(b, static_cast<std::size_t>(std::numeric_limits<int>::max())));
    }
    std::size_t bytes(int offset) const
    {
        // A negative offset becomes 0 and one past the end becomes the end, so callers can pass on
        // what a reader sends unchecked.
        return std::min(static_cast<std::size_t>(std::max(offset, 0)), v_->lines().indexed_size());
    }

    // The character, word (blank-delimited), or line (as shown) at `at`, or the one before or
    // after it.
    QString around(std::size_t at, QAccessible::TextBoundaryType type, int step, int* start, int* end) const
    {
        const line_index& ix = v_->lines();
        const std::size_t size = ix.indexed_size();
        std::size_t a = at;
        std::size_t b = at;
        // Finds the unit holding p as the half-open range [s, e). p is taken by value because the
        // calls below pass a or b both as the position and as the result.
        auto unit = [&](std::size_t p, std::size_t& s, std::size_t& e) {
            switch (type) {
            case QAccessible::CharBoundary:
                s = p;
                e = ix.char_after(p);
                break;
            case QAccessible::WordBoundary: {
                // Looks at most 64 bytes to either side, so a long run without blanks is cut
                // there. The blank after a word belongs to it: in "ab cd ef", p = 4 finds blanks
                // at 2 and 5 and gives [3, 6), "cd ".
                const std::size_t from = p >= 64 ? p - 64 : 0;
                const std::string near = v_->text_of(from, std::min(size, p + 64)).toStdString();
                const std::size_t q = p - from;
                const std::size_t ws = near.rfind(' ', q > 0 ? q - 1 : 0);
                const std::size_t we = near.find(' ', q);
                s = ws == std::string::npos || q == 0 ? from : from + ws + 1;
                e = we == std::string::npos ? std::min(size, p + 64) : from + we + 1;
                break;
            }
            case QAccessible::NoBoundary:
                s = 0;
                e = size;
                break;
            default: {  // a sentence, a paragraph, a line: the line as the box shows it
                s = ix.line_start(ix.line_of(p));
                // The range runs to the start of the next line; the last line has no next one and
                // ends at the indexed size.
                const std::size_t n = ix.next_start(s);
                e = n == line_index::npos ? size : n;
                break;
            }
            }
        };
        unit(at, a, b);
        if (step < 0) {
            if (a == 0) {
                *start = *end = 0;
                return {};
            }
            // The byte before a lies in the previous unit, and char_before steps back by a whole
            // character to reach it.
            unit(ix.char_before(a), a, b);
        } else if (step > 0) {
            // Nothing follows a unit that reaches the end, so the answer is an empty range there.
            if (b >= size) {
                *start = *end = clamp(size);
                return {};
            }
            unit(b, a, b);
        }
        *start = clamp(a);
        *end = clamp(b);
        return v_->text_of(a, std::min(b, a + log_view::clipboard_limit));
    }

    // Not owned: the widget also given to the base class, kept under its own type to reach
    // log_view's methods.
    log_view* v_;
};

QAccessibleInterface* accessible_factory(const QString& class_name, QObject* object)
{
    // The name check is what makes the static_cast below valid. Null for other classes tells Qt
    // that this factory does not handle them.
    if (class_name == QLatin1String(log_view::staticMetaObject.className()) && object && object->isWidgetType())
        return new log_view_accessible(static_cast<log_view*>(object));
    return nullptr;
}

} // namespace

void install_log_view_accessibility()
{
    // The static's initializer runs once, so later calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessible_factory);
        return true;
    }();
    (void)installed;
}


} // namespace dso
