// SPDX-License-Identifier: MIT
#pragma once

// The two commands of the file menu: save the recording as a waveform text file, and load one
// back into the plot. Both ask through the dialog seam, do the file work on a worker thread
// while the window goes on, and show a progress box with a cancel button when it takes long.

#include "file_dialog.h"
#include "receive_log.h"
#include "scope_state.h"

#include <functional>
#include <string>

class QString;
class QWidget;

namespace dso {

// Asks for a file name and writes the two frequencies, their units, the whole receive log and
// the terminator, as they stood when the dialog closed. Returns true when the file was written;
// a cancel writes nothing, a failure is shown in a message box, and either leaves any file that
// stood there as it was.
bool save_file(QWidget* parent, file_dialog& dlg, const scope_state& s, const receive_log& log);

// Asks for a file, checks it whole, then stores it into the state and calls redraw. Returns
// true when a file was loaded (the state changed and redraw was called). A cancel or a bad
// file (shown in a message box) changes nothing. Of a recording longer than 800 values the
// last 800 are loaded, and a message says so.
bool open_file(QWidget* parent, file_dialog& dlg, scope_state& s, const std::function<void()>& redraw);

// The load of open_file once the file is named; a file named on the command line is named by
// its bytes, which need not be UTF-8.
bool load_file(QWidget* parent, const QString& path, scope_state& s, const std::function<void()>& redraw);
bool load_file(QWidget* parent, const std::string& path, scope_state& s, const std::function<void()>& redraw);

} // namespace dso
