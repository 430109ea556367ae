// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QTextOption>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_lines.h"
#include "receive_log.h"

class QPainter;
class QTextLayout;

namespace dso {

// The receive log's text box: a window onto the whole log, however long. The log's text lives
// in receive_log only; line_index knows where each line the box shows starts, the log wrapped
// as one text at the box's width and font. The box paints the lines in view, its scroll bar
// counts every line of the log, and what the user types, deletes, cuts, pastes or undoes is an
// edit of the log itself, so a save writes what the box shows.
//
// Positions (the caret, the selection, what a screen reader is told) are byte offsets in the
// log. A line break the user types goes into the log as CR LF.
class log_view : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit log_view(receive_log& log, QWidget* parent = nullptr);
    ~log_view() override;

    // Brings the box up to date with the log after appends or a clear. Cheap when nothing
    // changed. Appends are shown at most every update_interval_ms; a later timer tick shows
    // what is still pending, so the last state always arrives. A clear is shown at once.
    void sync();
    // The same, at once.
    void sync_now();

    // How the box lays out a paragraph, and the measure its line index wraps with, for a font
    // and a line width in pixels.
    static QTextOption text_option();
    static line_measure measure_for(const QFont& font, qreal width);
    // The width of a line of text in the box now.
    qreal line_width() const;

    const line_index& lines() const { return index_; }
    std::uint64_t top_line() const { return top_line_; }
    std::size_t top_byte() const { return top_; }
    // Lines that fit the box whole.
    int visible_lines() const;
    // The view stays at the end as values arrive.
    bool following() const { return follow_; }
    // The lines the box shows now, top to bottom, as text (without line breaks).
    QStringList shown_lines() const;
    // The top left of line `row` of the view, in the viewport.
    QPoint line_origin(int row) const;

    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    void set_caret(std::size_t byte, bool keep_anchor = false);
    // The selection, as log bytes [first, second).
    std::pair<std::size_t, std::size_t> selection() const;
    // The log's text of bytes [from, to) as the box shows it (line breaks as "\n").
    QString text_of(std::size_t from, std::size_t to) const;
    // The caret's place on the screen, in the viewport; empty when out of view.
    QRect caret_rect(std::size_t byte) const;
    std::size_t byte_at_point(QPoint viewport_point) const;
    void scroll_to_byte(std::size_t byte);

    static constexpr int update_interval_ms = 100;
    // A copy or cut larger than this is refused: the clipboard takes a copy of it, and every
    // program that offers to paste it another.
    static constexpr std::size_t clipboard_limit = std::size_t{64} << 20;
    static constexpr int margin = 4;
    // A backlog is taken in pieces of catch_up_bytes until an update has spent catch_up_ms
    // on it: a few ms of work however fast the machine (or a sanitizer build) is.
    static constexpr std::size_t catch_up_bytes = std::size_t{256} << 10;
    static constexpr int catch_up_ms = 4;

    void copy();
    void cut();
    void paste();
    void undo();
    void redo();
    void select_all();

signals:
    // An edit could not be kept in the log (memory ran out); the box shows the log again.
    void edit_refused();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery q) const override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    struct edit_step {
        std::size_t pos;
        std::string removed;
        std::string inserted;
        bool typing;  // one typed character: joins the step before it
    };

    void flush();
    void replay(std::vector<edit_step>& from, std::vector<edit_step>& to, bool undoing);
    void remeasure();
    void update_bar();
    void set_top_line(std::uint64_t line);
    std::uint64_t max_top() const;
    void ensure_caret_visible();
    void moved();
    bool edit(std::size_t pos, std::size_t len, const std::string& with, bool typing = false);
    void insert_text(const QString& text, bool typing = false);
    bool refuse_if_too_large(std::size_t bytes);
    bool draw_digits(QPainter& p, QPointF at, std::string_view bytes);
    std::unique_ptr<QTextLayout> make_layout(std::string_view shown) const;
    std::unique_ptr<QTextLayout> layout_line(std::size_t start, std::size_t* text_end = nullptr,
                                             std::string* bytes = nullptr) const;
    qreal x_of(std::size_t byte) const;
    std::size_t byte_at(std::uint64_t line, qreal x) const;
    std::size_t line_end_caret(std::size_t start) const;
    void move_lines(std::int64_t by, bool keep_anchor);
    void tell_caret();
    void after_edit();

    receive_log& log_;
    line_index index_;
    std::uint64_t resets_seen_ = 0;
    qreal measured_width_ = -2;
    QFont measured_font_;
    std::size_t top_ = 0;          // the first byte of the top line in view
    std::uint64_t top_line_ = 0;
    std::uint64_t scale_ = 1;      // lines a step of the scroll bar stands for
    bool follow_ = true;
    bool setting_bar_ = false;     // our own change of the bar's value
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    qreal goal_x_ = -1;            // where up and down keep the caret, across short lines
    bool pending_ = false;
    std::size_t end_seen_ = 0;     // the log's size at the last update
    bool catching_up_ = false;
    QTimer cooldown_;
    QTimer repair_;  // walks the lines an edit left to be found again, a slice per turn
    struct shown_line {
        std::size_t start;
        std::string bytes;
        std::unique_ptr<QTextLayout> layout;
    };
    std::vector<shown_line> shown_;  // the lines of the last paint
    QRawFont raw_font_;
    qreal ascent_ = 0;
    bool digit_glyphs_ = false;
    std::array<quint32, 10> digit_glyph_{};
    QList<quint32> glyph_ids_;   // kept from paint to paint: no allocation per line
    QList<QPointF> glyph_at_;
    std::vector<edit_step> undo_;
    std::vector<edit_step> redo_;
};

} // namespace dso
