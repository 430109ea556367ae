// SPDX-License-Identifier: MIT
#pragma once

// The X side of the end-to-end benchmarks: a private Xvfb, a small client of it that reads
// pixels back and types and clicks through XTEST as a user would, and a listener that logs
// every damage report of one window as it arrives.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace dso::bench {

struct rect {
    int x = 0, y = 0, w = 0, h = 0;

    bool intersects(const rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// An X server of its own for one run, on a display number it picks itself (-displayfd).
class xvfb_server {
public:
    xvfb_server();  // throws std::runtime_error when it does not come up
    ~xvfb_server();
    xvfb_server(const xvfb_server&) = delete;
    xvfb_server& operator=(const xvfb_server&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Pixels as 0x00RRGGBB, row by row.
struct pixels {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;

    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]; }
};

// Writes pixels as a binary PPM, to look at when a run fails.
bool save_ppm(const pixels& p, const std::string& path);

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xff); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xff); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xff); }

class x_client {
public:
    explicit x_client(const std::string& display);  // throws std::runtime_error
    ~x_client();
    x_client(const x_client&) = delete;
    x_client& operator=(const x_client&) = delete;

    xcb_connection_t* conn() const { return c_; }
    xcb_window_t root() const { return root_; }

    // Mapped children of the root window that name pid as theirs (_NET_WM_PID).
    std::vector<xcb_window_t> windows_of(pid_t pid);
    bool override_redirect(xcb_window_t w);
    // Position on the root window and size.
    std::optional<rect> placement(xcb_window_t w);

    // Part of a window's contents as the server holds them now; empty when it cannot be read.
    std::optional<pixels> image(xcb_window_t w, const rect& r);

    // Input through XTEST, in root coordinates. Each call waits until the server has taken it.
    void move_to(int x, int y);
    void click(int x, int y, int button = 1);
    // One key: press and release, with Control held when ctrl is set.
    void key(std::uint32_t keysym, bool ctrl = false);
    // ASCII text, key by key (Shift where the keyboard map needs it).
    void type(std::string_view text);

    // A round trip: everything sent so far has been done.
    void sync();

private:
    xcb_atom_t atom(const char* name);
    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
    std::optional<std::pair<xcb_keycode_t, bool>> keycode_of(std::uint32_t keysym);

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t net_wm_pid_ = 0;
    std::uint8_t min_keycode_ = 0;
    std::vector<std::uint32_t> keymap_;
    int syms_per_code_ = 0;
};

// Every damage report of one window, on a connection and a thread of its own, stamped with
// CLOCK_MONOTONIC when it arrives.
class damage_log {
public:
    struct report {
        std::int64_t t_ns;
        rect area;    // window coordinates
        bool more;    // more reports of the same drawing request follow
        std::uint32_t server_ms;  // the server's timestamp
    };

    damage_log(const std::string& display, xcb_window_t window);  // throws std::runtime_error
    ~damage_log();
    damage_log(const damage_log&) = delete;
    damage_log& operator=(const damage_log&) = delete;

    // Reports from now on are kept; stop() ends the listening and hands them over.
    void start();
    std::vector<report> stop();

private:
    void run();

    xcb_connection_t* c_ = nullptr;
    std::uint8_t first_event_ = 0;
    std::atomic<bool> keep_{false};
    std::atomic<bool> quit_{false};
    std::vector<report> reports_;
    std::thread thread_;
};

// Damage reports as the program's flushes. One flush of a window puts the rectangles of one
// region in its order (bands from the top, left to right in a band) and the server reports
// each as it draws it, tens of µs apart. A report starts a new flush when it comes more than
// gap_ns after the one before, or out of that order. Each flush: when it began, and which of
// `parts` it touched (bit i for parts[i]).
struct flush {
    std::int64_t t_ns;
    std::uint32_t touched;
};
std::vector<flush> flushes_of(const std::vector<damage_log::report>& reports, const std::vector<rect>& parts,
                              std::int64_t gap_ns = 500'000);

} // namespace dso::bench
