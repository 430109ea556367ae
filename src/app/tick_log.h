// SPDX-License-Identifier: MIT
#pragma once

class QTimer;

namespace dso {

// The benchmarks' hook: when the environment names a file in DSO_SCOPE_TICK_LOG, every tick of
// the timer appends to it the CLOCK_MONOTONIC time in ns at which its handling ended, one line
// each. Nothing happens otherwise.
void log_status_ticks(QTimer& timer);

} // namespace dso
