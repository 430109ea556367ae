// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "receive_log.h"

class QLabel;

namespace dso {

// The receive log's text box. The whole log lives in receive_log; the box shows only its most
// recent part, so its cost does not grow with the length of a recording, and when older text
// is hidden it says so in a line of its own above the shown part, which scrolls away with the
// text. The shown text stays editable: every user edit is written back to the log at the
// matching place.
//
// The log is one line of text that the box wraps. The box holds it as paragraphs of a few
// lines on the screen each, broken exactly where the continuous text wraps at the box's width
// and font, so it looks the same as one paragraph would while an append lays out only the last
// lines; each paragraph is told its number of lines before it is laid out, so the scroll bar
// counts them all. Those display breaks are not part of the log: the box remembers where they
// are, a user who deletes one changes nothing in the log, and copying leaves them out. A line
// break the user types is a real one, stored as CR LF.
class log_view : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit log_view(receive_log& log, QWidget* parent = nullptr);

    // Brings the box up to date with the log after appends or a clear. Cheap when nothing
    // changed. Appends are shown at most every update_interval_ms; a later timer tick shows
    // what is still pending, so the last state always arrives. A clear is shown at once.
    void sync();
    // The same, at once.
    void sync_now();

    // The shown part is cut back to about `keep` bytes (at a line start) once it passes
    // `limit` bytes; while the user has scrolled up, only once it passes 4 * `limit`. When
    // more than all of that comes at once, the box starts again from the last `keep` / 4.
    void set_shown_limits(std::size_t keep, std::size_t limit);

    // Byte offsets in the log before which the box has a display-only paragraph break.
    const std::vector<std::size_t>& display_breaks() const { return soft_; }

    // Where the shown part starts and ends in the log's text (bytes). Text after the end is
    // waiting for the next update.
    std::size_t shown_begin() const { return begin_; }
    std::size_t shown_end() const { return end_; }
    bool truncated() const { return begin_ > 0; }
    // Positions of the box's document before the log's text: the notice's line, while the box
    // shows only part of the log.
    int lead() const { return lead_; }

    static constexpr int update_interval_ms = 100;
    static constexpr std::size_t default_keep = 24 * 1024;
    static constexpr std::size_t default_limit = 40 * 1024;
    // Lines on the screen a paragraph of the box holds at most: each paragraph inserted, laid
    // out and removed costs about as much as the text it holds.
    static constexpr int lines_per_block = 8;

signals:
    // An edit could not be kept in the log (memory ran out); the box shows the log again.
    void edit_refused();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool changed() const;
    bool must_rebuild() const;
    void flush_before_edit();
    void drop_stale_undo();
    void on_contents_change(int position, int removed, int added);
    enum class edit_result { applied, unplaced, refused };
    edit_result apply_edit(int position, int removed, int added);
    void rebuild(std::size_t begin, bool caret_to_end);
    std::size_t tail_start(std::size_t size, std::size_t keep) const;
    std::size_t last_block_start() const;
    void trim_to(std::size_t begin);
    void append_shown(std::size_t size);
    void keep_glyphs(int position);
    void rewrap(std::size_t from);
    void rewrap_all();
    std::vector<std::size_t> wrap_breaks(std::size_t from, std::string_view bytes,
                                         std::vector<int>* lines = nullptr) const;
    void set_line_counts(int position, const std::vector<int>& lines);
    void tell_line_counts();
    std::vector<qsizetype> wrap_points(const QString& paragraph) const;
    bool digit_breaks(std::string_view bytes, std::size_t from, std::vector<std::size_t>& out) const;
    void measure_digits() const;
    qreal line_width() const;
    void scroll_to_bottom();
    void keep_caret_off_notice();
    void place_notice();

    receive_log& log_;
    std::size_t begin_ = 0;    // first byte of the log the box shows
    std::size_t end_ = 0;      // the box shows bytes [begin_, end_)
    std::size_t doc_len_ = 0;  // positions of the box's document: the lead, the text, the breaks
    int lead_ = 0;             // 1 while the notice's line stands before the text
    std::uint64_t resets_seen_ = 0;
    std::size_t keep_ = default_keep;
    std::size_t limit_ = default_limit;
    std::vector<std::size_t> soft_;  // display breaks, ascending, within (begin_, end_]
    std::size_t rewrap_from_;        // a user's edit left the lines from this byte on to be broken again
    qreal wrapped_width_ = -1;       // the line width the display breaks were made for
    bool follow_ = true;             // the view stays at the end as values arrive
    bool programmatic_ = false;      // our own changes to the document are not user edits
    bool pending_ = false;
    bool joined_ = false;  // an edit made one character of bytes the box shows apart
    bool undo_stale_ = false;  // the undo history holds a display break the user removed
    bool counts_moved_ = false;  // our change gave paragraphs other line counts
    bool size_told_ = false;     // the layout has reported a new size since
    QTimer cooldown_;
    QLabel* notice_ = nullptr;

    // The log's own text is digits and blanks; where its lines break follows from the glyphs'
    // advances alone, once the font is known to shape them no other way (no kerning, no
    // ligatures, no overhang), which spares shaping every value twice.
    struct digit_wrap {
        QFont font;
        QTextOption option;
        qreal width = -2;
        bool usable = false;
        std::array<std::int64_t, 11> advance{};  // '0' to '9' and the blank, in 1/64 px
        std::int64_t width64 = 0;
    };
    mutable digit_wrap digits_;
};

} // namespace dso
