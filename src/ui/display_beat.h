// SPDX-License-Identifier: MIT
#pragma once

namespace dso {

class frame_gate;
class serial_control;

// The display beat: received bytes reach the screen one frame at a time, at one wake of the
// window thread per frame, and in the frame right after they came.
//
// The window's frame gate paints at most once per display frame and knows when the next frame
// is due; it tells the serial control at every pass. The control's reader then hands the bytes
// over once a frame, display_beat_lead before it is due (the first bytes after a quiet line
// still go at once), so the window takes them and redraws just before the frame. When the
// bytes are in, the gate paints that frame at once if it is due within two leads, rather than
// at a wake of its own a moment later. Without paints for a few frames (a hidden window) the
// control forgets the beat and hands over at its own interval.
//
// Connect this after the receive handler, so that the frame is painted behind the plot's own
// request to repaint what the bytes changed. Stop before the control goes: the gate outlives it.
void follow_display_beat(frame_gate& gate, serial_control& comm);
void stop_display_beat(frame_gate& gate);

} // namespace dso
