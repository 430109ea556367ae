// SPDX-License-Identifier: MIT
#pragma once
// The window every test of a window program starts from: made anew in init(), with the dialog
// seam answering in place of the user, shown, and dropped in cleanup() before the answers go.

#include "dialogs.h"
#include "main_frm.h"

#include <QTest>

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

    std::unique_ptr<main_frm> w;
    std::optional<answering_dialogs> answers;
};

} // namespace dso::test
