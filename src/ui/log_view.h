// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "receive_log.h"

class QLabel;

namespace dso {

// The receive log's text box. The whole log lives in the receive_log string; the box shows
// only its most recent part, so its cost does not grow with the length of a recording, and
// says so in a line above the text when older text is hidden. The shown text stays editable:
// every user edit is written back to the string at the matching place.
//
// The shown text is split into paragraphs of about `block` characters at value boundaries, so
// that an append lays out only the last paragraph. Those display breaks are not part of the
// log: the box remembers where they are, a user who deletes one changes nothing in the log,
// and copying leaves them out. A line break the user types is one, stored as CR LF.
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

    // The shown part is cut back to about `keep` bytes (at a value boundary) once it passes
    // `limit` bytes; while the user has scrolled up, only once it passes 4 * `limit`. The box
    // starts a new display paragraph after `block` characters.
    void set_shown_limits(std::size_t keep, std::size_t limit, std::size_t block = default_block);

    // Byte offsets in the log before which the box has a display-only paragraph break.
    const std::deque<std::size_t>& display_breaks() const { return soft_; }

    // Where the shown part starts and ends in the log's text (bytes). Text after the end is
    // waiting for the next update.
    std::size_t shown_begin() const { return begin_; }
    std::size_t shown_end() const { return end_; }
    bool truncated() const { return begin_ > 0; }

    static constexpr int update_interval_ms = 100;
    static constexpr std::size_t default_keep = 24 * 1024;
    static constexpr std::size_t default_limit = 40 * 1024;
    static constexpr std::size_t default_block = 128;

protected:
    void resizeEvent(QResizeEvent* e) override;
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
    bool apply_edit(int position, int removed, int added);
    QString shown_text(std::size_t from, std::size_t to, std::size_t run,
                       std::deque<std::size_t>& breaks) const;
    std::size_t cut_units(std::size_t at) const;
    void rebuild(std::size_t begin, bool caret_to_end);
    std::size_t tail_start(std::size_t size) const;
    bool scrolled_to_bottom() const;
    void scroll_to_bottom();
    void update_notice();
    void place_notice();

    receive_log& log_;
    std::size_t begin_ = 0;  // first byte of the log the box shows
    std::size_t end_ = 0;    // the box shows bytes [begin_, end_)
    std::size_t units_ = 0;  // length of the box's text in document positions
    std::uint64_t resets_seen_ = 0;
    std::size_t keep_ = default_keep;
    std::size_t limit_ = default_limit;
    std::size_t block_ = default_block;
    std::deque<std::size_t> soft_;  // display breaks, ascending, within (begin_, end_]
    bool follow_ = true;           // the view stays at the end as values arrive
    bool programmatic_ = false;  // our own changes to the document are not user edits
    bool pending_ = false;
    bool joined_break_ = false;
    bool undo_stale_ = false;  // the undo history holds a display break the user removed
    QTimer cooldown_;
    QLabel* notice_ = nullptr;
};

} // namespace dso
