// SPDX-License-Identifier: MIT
#include "port_switch.h"

#include "lamp.h"
#include "scope_state.h"
#include "serial_control.h"
#include "serial_messages.h"

#include <QPushButton>

namespace dso {

// Turns presses of one button into opening and closing the serial line. A press flips the flag,
// then either runs the prepare hook and opens the port, or closes it and runs the release hook; an
// opening that fails ends in switch_off. The constructor only binds references, so start_off has
// to run before the first press for flag, caption and lamp to agree.
switch_state::switch_state(std::int16_t& port_switch, serial_control& comm, QPushButton& button, lamp_shape& lamp)
    : port_switch_(port_switch), comm_(comm), button_(button), lamp_(lamp)
{
}

void switch_state::set_line_hooks(prepare_fn prepare, release_fn release)
{
    prepare_ = std::move(prepare);
    release_ = std::move(release);
}

void switch_state::start_off()
{
    port_switch_ = vb_false;
    show_off();
}

std::optional<QString> switch_state::press()
{
    // The complement swaps the two states: ~0 is -1 and ~-1 is 0. The cast narrows the int that ~
    // yields.
    port_switch_ = static_cast<std::int16_t>(~port_switch_);
    if (port_switch_ == vb_true) {
        if (comm_.is_open())
            return std::nullopt;
        if (prepare_) {
            if (std::optional<QString> why = prepare_()) {
                // The release hook runs here too, although prepare_ did not succeed.
                switch_off();
                return why;
            }
        }
        if (const std::optional<serial_error> e = comm_.open()) {
            switch_off();
            return serial_error_text(*e);
        }
        lamp_.set_fill(lamp_on_colour());
        button_.setText(QStringLiteral("关闭串口"));
        button_.setAccessibleName(button_.text());
    } else {
        show_off();
        comm_.close();
        if (release_)
            release_();
    }
    return std::nullopt;
}

void switch_state::switch_off()
{
    comm_.close();
    if (release_)
        release_();
    port_switch_ = vb_false;
    show_off();
}

void switch_state::show_off()
{
    lamp_.set_fill(lamp_off_colour());
    button_.setText(QStringLiteral("打开串口"));
    button_.setAccessibleName(button_.text());
}

} // namespace dso
