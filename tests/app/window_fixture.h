// SPDX-License-Identifier: MIT
#pragma once
// The window every test of a window program starts from: made anew in init(), with the dialog
// seam answering in place of the user, shown, and dropped in cleanup() before the answers go.

#include "dialogs.h"
#include "main_frm.h"

#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace dso::test {

class window_fixture {
protected:
    // True once the window is exposed (active, for tests whose keys must reach it).
    bool open_window(dialog_answers a, bool active = false)
    {
        answers.emplace(std::move(a));
        w = std::make_unique<main_frm>();
        w->show();
        if (!active)
            return QTest::qWaitForWindowExposed(w.get());
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    void close_window()
    {
        w.reset();
        answers.reset();
    }

    // For the file commands: every message to `message`, the file dialog answering `answer`,
    // and each progress box shown at once and handed to on_progress.
    dialog_answers file_answers(std::function<void(const message_request&)> message)
    {
        return {
            .message = std::move(message),
            .file = [this](const file_request&) { return answer; },
            .progress =
                [this](progress_box& box) {
                    if (on_progress)
                        on_progress(box);
                },
            .progress_delay_ms = 0,
        };
    }
    QString answer;                                  // what the file dialog answers
    std::function<void(progress_box&)> on_progress;  // the box has just appeared

    std::unique_ptr<main_frm> w;
    std::optional<answering_dialogs> answers;
};

} // namespace dso::test
