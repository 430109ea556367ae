// SPDX-License-Identifier: MIT
// Linked into every test program: however it is started (through ctest, which also gives it a
// home of its own, or by hand), Qt's settings and standard folders, the file dialog's history
// among them, stay out of the user's own.
#include <QStandardPaths>

namespace {

[[maybe_unused]] const bool test_mode_on = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

} // namespace
