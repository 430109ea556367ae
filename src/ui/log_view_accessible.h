// SPDX-License-Identifier: MIT
#pragma once

namespace dso {

// Gives screen readers the log box's text through Qt's accessible text interface: the text
// around the caret and the lines in view, by offsets in the log. Once per program.
void install_log_view_accessibility();

} // namespace dso
