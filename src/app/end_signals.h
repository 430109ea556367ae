// SPDX-License-Identifier: MIT
#pragma once

class QCoreApplication;

namespace dso {

// SIGTERM, SIGINT and SIGHUP (the terminal closed) end the program through its own exit, with
// status 0, as "退出(E)" does: the port is closed, and a save under way is abandoned with its
// temporary file removed. A SIGHUP ignored when the program started (nohup) stays ignored.
void end_on_signals(QCoreApplication& app);

} // namespace dso
