// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace dso {

// The shortcuts of the actions added to a window work whatever control in it has the focus.
// Text fields claim some Ctrl+letters for their own key bindings (on X11 Ctrl+E moves to the
// end of the line) by accepting the ShortcutOverride that comes before every key; for the
// window's own shortcuts that event is withheld from them, so the shortcut fires instead.
void keep_menu_shortcuts_first(QWidget* window);

} // namespace dso
