// SPDX-License-Identifier: MIT
#include "display_beat.h"

#include "frame_gate.h"
#include "serial_control.h"

namespace dso {

// Passes the gate's frame times to the serial control, and turns the control's bytes_waiting
// signal into a queued frame request to the gate.
void follow_display_beat(frame_gate& gate, serial_control& comm)
{
    gate.set_beat_watcher([&comm](std::chrono::steady_clock::time_point next, std::chrono::nanoseconds frame) {
        comm.set_display_beat(next, frame);
    });
    QObject::connect(
        &comm, &serial_control::bytes_waiting, &gate,
        [&gate] { gate.frame_ready(2 * serial_control::display_beat_lead); }, Qt::QueuedConnection);
}

void stop_display_beat(frame_gate& gate)
{
    // An empty watcher drops the reference to comm.
    gate.set_beat_watcher({});
}

} // namespace dso
