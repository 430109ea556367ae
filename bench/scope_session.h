// SPDX-License-Identifier: MIT
#pragma once

// The real dso-scope in the benchmarks' X server: started as a user starts it (in a home and
// XDG folders of its own, made for the run and removed after), found on the screen, and driven
// with the pointer and the keyboard: the settings panel, the switch, the save.

#include "x_session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace dso::bench {

// CPU seconds (user + system) of a whole process so far, from /proc; < 0 when it is gone.
double process_cpu_seconds(pid_t pid);
// The same from a stat file of /proc (a process's or one thread's).
double process_cpu_seconds_of(const std::string& stat_path);

class scope_process {
public:
    // tick_log: the program is asked (DSO_SCOPE_TICK_LOG) to note each status tick in
    // tick_log_path().
    scope_process(const std::string& exe, const std::string& display, bool tick_log = false);
    ~scope_process();  // SIGTERM, as a desktop ends a program, then waits
    scope_process(const scope_process&) = delete;
    scope_process& operator=(const scope_process&) = delete;

    pid_t pid() const { return pid_; }
    std::int64_t spawned_ns() const { return spawned_ns_; }
    const std::string& folder() const { return dir_; }  // the run's temporary folder
    std::string tick_log_path() const { return dir_ + "/ticks.txt"; }
    std::string output_tail() const;  // the end of what the program printed

private:
    pid_t pid_ = -1;
    std::int64_t spawned_ns_ = 0;
    std::string dir_;
};

// The main window as the user sees it: where it is and where its parts are, in window
// coordinates (from the layout, in pixels, below a menu bar whose height the window shows).
struct scope_window {
    xcb_window_t id = 0;
    rect on_root;
    int client_y = 0;  // the menu bar's height
    rect plot;

    // A point of the client area (below the menu bar), on the root window.
    int root_x(int client_x) const { return on_root.x + client_x; }
    int root_y(int client_y_) const { return on_root.y + client_y + client_y_; }
};

// Waits for the program's main window to be mapped; nothing after timeout_ms.
std::optional<scope_window> wait_for_window(x_client& x, pid_t pid, int timeout_ms);

// True when a row and a column through the plot show its black ground and green grid: the
// plot's picture is on the screen.
bool plot_shown(x_client& x, const scope_window& w);

inline bool is_black(std::uint32_t p) { return p == 0; }
// The grid (0, 100, 0) and its axes (100, 230, 0).
inline bool is_green(std::uint32_t p) { return green(p) >= 90 && green(p) > red(p) + 50 && blue(p) < 60; }
inline bool is_white(std::uint32_t p) { return red(p) >= 200 && green(p) >= 200 && blue(p) >= 200; }

class scope_driver {
public:
    scope_driver(x_client& x, scope_process& p, scope_window w) : x_(x), p_(p), w_(w) {}

    const scope_window& window() const { return w_; }

    // 设置 > 串口设置, the device path typed into the port box, 确定, then 打开串口; true once
    // the lamp shows the port open. why says what did not happen.
    bool open_port(const std::string& device, std::string& why);
    // Ctrl+S, the path typed into the save dialog, Enter; true once the file is there.
    bool save_recording(const std::string& path, std::string& why, int timeout_ms = 120'000);

    // The pointer off the window, so no hover or readout repaints during a measurement.
    void park_pointer();

private:
    double black_share(const rect& client_area);
    bool lamp_on();
    bool wait(int timeout_ms, const std::function<bool()>& done);

    x_client& x_;
    scope_process& p_;
    scope_window w_;
};

// The six lines of a saved recording, split at CR LF; nothing when the file is not of that form.
struct saved_recording {
    std::string signal_freq, signal_unit, sample_freq, sample_unit, log;
};
std::optional<saved_recording> read_recording(const std::string& path);

} // namespace dso::bench
