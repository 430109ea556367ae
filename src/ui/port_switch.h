// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;

namespace dso {

class lamp_shape;
class serial_control;

// The open/close switch, the one owner of "the port is open": it alone opens and closes the
// serial control, and keeps port_switch, the caption of open_comm and the lamp in step.
//
//   off: port_switch 0,  "打开串口", lamp in the window-text colour, port closed
//   on:  port_switch -1, "关闭串口", lamp yellow,                    port open
class switch_state {
public:
    // Runs just before the port opens (the demonstration source starts here): the words of a
    // failure, or nothing when the line is ready.
    using prepare_fn = std::function<std::optional<QString>()>;
    // Runs after the port has closed, also after an opening that failed or a line that went down.
    using release_fn = std::function<void()>;

    switch_state(std::int16_t& port_switch, serial_control& comm, QPushButton& button, lamp_shape& lamp);

    void set_line_hooks(prepare_fn prepare, release_fn release);

    // Start-up: port_switch 0, caption and lamp off. The port is not touched.
    void start_off();

    // A press of open_comm: port_switch is complemented first, then the port opens or closes.
    // When the opening fails the switch ends off and the words to show are returned.
    std::optional<QString> press();

    // The port closes, also when it is closed already, and the switch is off whatever it
    // showed: at exit, and after the open line went down.
    void switch_off();

private:
    void show_off();

    std::int16_t& port_switch_;
    serial_control& comm_;
    QPushButton& button_;
    lamp_shape& lamp_;
    prepare_fn prepare_;
    release_fn release_;
};

} // namespace dso
