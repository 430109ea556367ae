// SPDX-License-Identifier: MIT
#include "scope_session.h"

#include "bench_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the scope program as a child process and works it from outside, as a user would, through
// clicks and keys sent to its X display and pixels read back from its window. A scope_process
// gives the child a temporary folder for its home, settings and output, and removes that folder at
// the end. wait_for_window then finds the main window by process id, and the driver uses its
// position to turn layout constants into pointer positions. The driver's steps wait on what the
// screen shows, with short fixed pauses between some of them. The remaining functions read
// processor time from a stat file and split a saved recording into its lines.
extern char** environ;

namespace dso::bench {

namespace {

// The layout, in pixels of the client area below the menu bar (twips / 15, as the window
// places its controls).
constexpr int client_w = 737, client_h = 358;
// Measured from below the menu bar: the menu bar's height has to be added before any of these
// areas is used on an image of the whole window.
constexpr rect plot_area{16, 13, 533, 333};
constexpr rect panel_area{64, 16, 177, 225};  // the settings panel where 串口设置 shows it
constexpr int port_box_x = 177, port_box_y = 74;
constexpr int confirm_x = 112, confirm_y = 212;
constexpr int switch_x = 604, switch_y = 339;
constexpr int lamp_x = 684, lamp_y = 339;
constexpr int quiet_x = 580, quiet_y = 300;  // the label 共收到数据：, where nothing reacts to the pointer
constexpr int settings_menu_x = 96;          // 设 置(S) in the menu bar, in window coordinates

// Latin-1 characters have keysyms equal to their codes, so the driver can pass 'a' or 's'
// directly; keys without a character need these values.
constexpr std::uint32_t keysym_return = 0xff0d;
constexpr std::uint32_t keysym_down = 0xff54;

bool sleep_ms(int ms)
{
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    return true;
}

} // namespace

double process_cpu_seconds(pid_t pid)
{
    return process_cpu_seconds_of("/proc/" + std::to_string(pid) + "/stat");
}

double process_cpu_seconds_of(const std::string& stat_path)
{
    std::ifstream f(stat_path);
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // counting fields is reliable only after the last one. In "12 (a) b) S 1" the fields start at
    // "S".
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string s; rest >> s;)
        fields.push_back(s);
    if (fields.size() < 13)
        return -1;
    // After the name: state is field 0, utime field 11, stime field 12, in clock ticks.
    const double ticks = std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    // With 100 ticks a second, 200 user and 50 system ticks give 2.5 seconds.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

scope_process::scope_process(const std::string& exe, const std::string& display, bool tick_log)
{
    char tmpl[] = "/tmp/dso-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("scope: no temporary folder");
    dir_ = tmpl;
    for (const char* sub : {"home", "config", "cache", "data", "run"})
        ::mkdir((dir_ + "/" + sub).c_str(), 0700);

    // The child gets the caller's environment without the display, home, XDG and Qt settings, so
    // that the user's own configuration does not shape a run. Dropping the old entries first also
    // keeps a name from appearing twice when the new values are added.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        const auto name = v.substr(0, v.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" || name.starts_with("XDG_") ||
            name.starts_with("QT_") || name == "DSO_SCOPE_TICK_LOG")
            continue;
        env.emplace_back(v);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("HOME=" + dir_ + "/home");
    env.push_back("XDG_CONFIG_HOME=" + dir_ + "/config");
    env.push_back("XDG_CACHE_HOME=" + dir_ + "/cache");
    env.push_back("XDG_DATA_HOME=" + dir_ + "/data");
    env.push_back("XDG_RUNTIME_DIR=" + dir_ + "/run");
    if (tick_log)
        env.push_back("DSO_SCOPE_TICK_LOG=" + tick_log_path());
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn. The list ends with a null pointer, as the call requires.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const std::string out = dir_ + "/output.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the open of standard output, because actions run in the order they were added;
    // both streams then land in output.txt, which output_tail reads.
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    std::string arg0 = exe;
    char* args[] = {arg0.data(), nullptr};
    // Taken before the spawn, so a time measured from here includes the creation of the process.
    spawned_ns_ = mono_ns();
    // posix_spawn returns the error number itself, which is why rc and not errno goes into the
    // message.
    const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, args, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("scope: cannot start " + exe + ": " + std::strerror(rc));
    }
}

scope_process::~scope_process()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        // Up to 500 tries 10 ms apart give the program about five seconds to end by itself before
        // it is killed. Either way waitpid collects it, so no zombie remains.
        for (int i = 0; i < 500 && !gone; ++i) {
            gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!gone)
                sleep_ms(10);
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    // The overload with an error code does not throw on a file it cannot remove, which matters in
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string scope_process::output_tail() const
{
    std::ifstream f(dir_ + "/output.txt");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

std::optional<scope_window> wait_for_window(x_client& x, pid_t pid, int timeout_ms)
{
    const std::int64_t deadline = mono_ns() + std::int64_t{timeout_ms} * 1'000'000;
    while (mono_ns() < deadline) {
        for (const xcb_window_t id : x.windows_of(pid)) {
            if (x.override_redirect(id))
                continue;
            const auto at = x.placement(id);
            // The main window is known by its exact width and by being taller than the client
            // area, the excess being the menu bar. A window 380 high gives a client_y of 22.
            if (!at || at->w != client_w || at->h <= client_h)
                continue;
            scope_window w;
            w.id = id;
            w.on_root = *at;
            w.client_y = at->h - client_h;
            w.plot = plot_area;
            w.plot.y += w.client_y;
            return w;
        }
        ::usleep(500);
    }
    return std::nullopt;
}

bool plot_shown(x_client& x, const scope_window& w)
{
    // One row and one column are enough to judge the plot, and cost far less to fetch than the
    // whole area. Both must pass.
    const rect row{w.plot.x, w.plot.y + w.plot.h / 2 + 3, w.plot.w, 1};
    const rect column{w.plot.x + w.plot.w / 2 + 3, w.plot.y, 1, w.plot.h};
    for (const rect& r : {row, column}) {
        const auto img = x.image(w.id, r);
        if (!img)
            return false;
        std::size_t black = 0, grid = 0;
        for (const auto p : img->px) {
            black += is_black(p);
            grid += is_green(p);
        }
        // A line through the plot crosses a grid line every 20 units, and is black between.
        if (black * 10 < img->px.size() * 7 || grid < 10)
            return false;
    }
    return true;
}

// Polls about every 5 ms. The condition is tested once more after the deadline, so it runs at
// least once even with a timeout of zero, and a change during the last sleep still counts.
bool scope_driver::wait(int timeout_ms, const std::function<bool()>& done)
{
    const std::int64_t deadline = mono_ns() + std::int64_t{timeout_ms} * 1'000'000;
    while (mono_ns() < deadline) {
        if (done())
            return true;
        sleep_ms(5);
    }
    return done();
}

double scope_driver::black_share(const rect& client_area)
{
    rect r = client_area;
    r.y += w_.client_y;
    const auto img = x_.image(w_.id, r);
    if (!img || img->px.empty())
        return 0;
    const auto n = static_cast<double>(std::count_if(img->px.begin(), img->px.end(), is_black));
    return n / static_cast<double>(img->px.size());
}

bool scope_driver::lamp_on()
{
    const auto img = x_.image(w_.id, rect{lamp_x, w_.client_y + lamp_y, 1, 1});
    return img && img->px[0] == 0xffff00u;
}

void scope_driver::park_pointer()
{
    x_.move_to(w_.on_root.x + w_.on_root.w + 100, w_.on_root.y + w_.on_root.h + 100);
}

bool scope_driver::open_port(const std::string& device, std::string& why)
{
    // Has to be taken before the click: the menu is recognised as a window missing from this list
    // that is also override-redirect, as X menus are.
    const auto before = x_.windows_of(p_.pid());
    x_.click(w_.on_root.x + settings_menu_x, w_.on_root.y + w_.client_y / 2);
    const bool menu_up = wait(3000, [&] {
        for (const xcb_window_t id : x_.windows_of(p_.pid()))
            if (std::find(before.begin(), before.end(), id) == before.end() && x_.override_redirect(id))
                return true;
        return false;
    });
    if (!menu_up) {
        why = "the settings menu did not open";
        return false;
    }
    sleep_ms(50);
    x_.key(keysym_down);
    x_.key(keysym_return);
    // The panel lies inside the plot, which is mostly black, so the black share of its area drops
    // when it shows and rises again when it closes. The distance between 0.2 here and 0.5 below
    // keeps a half-drawn state from passing for either.
    if (!wait(3000, [&] { return black_share(panel_area) < 0.2; })) {
        why = "the settings panel did not show";
        return false;
    }
    sleep_ms(50);
    x_.click(w_.root_x(port_box_x), w_.root_y(port_box_y));
    sleep_ms(50);
    // Selects the text already in the box, so that the typed device name replaces it.
    x_.key('a', true);
    x_.type(device);
    sleep_ms(50);
    x_.click(w_.root_x(confirm_x), w_.root_y(confirm_y));
    if (!wait(3000, [&] { return black_share(panel_area) > 0.5; })) {
        why = "the settings panel did not close after 确定 (a message?)";
        return false;
    }
    x_.click(w_.root_x(switch_x), w_.root_y(switch_y));
    if (!wait(5000, [&] { return lamp_on(); })) {
        why = "the lamp did not turn yellow after 打开串口: " + p_.output_tail();
        return false;
    }
    return true;
}

bool scope_driver::save_recording(const std::string& path, std::string& why, int timeout_ms)
{
    const auto before = x_.windows_of(p_.pid());
    x_.move_to(w_.root_x(quiet_x), w_.root_y(quiet_y));
    sleep_ms(50);
    x_.key('s', true);
    xcb_window_t dialog = 0;
    const bool up = wait(10'000, [&] {
        // The reverse of the menu test: a dialog is an ordinary window, so new override-redirect
        // windows such as menus or tooltips are passed over.
        for (const xcb_window_t id : x_.windows_of(p_.pid()))
            if (std::find(before.begin(), before.end(), id) == before.end() && !x_.override_redirect(id)) {
                dialog = id;
                return true;
            }
        return false;
    });
    if (!up) {
        why = "no save dialog after Ctrl+S";
        return false;
    }
    const auto at = x_.placement(dialog);
    if (!at) {
        why = "the save dialog went away";
        return false;
    }
    x_.move_to(at->x + at->w / 2, at->y + at->h / 2);
    // Drawn: a line across it shows more than its background.
    wait(10'000, [&] {
        const auto img = x_.image(dialog, rect{0, at->h / 2, at->w, 1});
        if (!img)
            return false;
        std::vector<std::uint32_t> px = img->px;
        // std::unique drops only neighbouring repeats, so the colours must be sorted for the count
        // to be of distinct ones. At least four are needed.
        std::sort(px.begin(), px.end());
        return std::unique(px.begin(), px.end()) - px.begin() > 3;
    });
    sleep_ms(300);  // the dialog reads its folder and puts the focus in its name box
    x_.key('a', true);
    x_.type(path);
    sleep_ms(100);
    x_.key(keysym_return);
    // The file can exist before all of it is written, hence the further wait for the windows to
    // go.
    if (!wait(timeout_ms, [&] { return std::filesystem::exists(path); })) {
        why = "the saved file did not appear: " + p_.output_tail();
        return false;
    }
    // The save is over when the dialog and any progress window have gone.
    wait(30'000, [&] {
        for (const xcb_window_t id : x_.windows_of(p_.pid()))
            if (std::find(before.begin(), before.end(), id) == before.end())
                return false;
        return true;
    });
    park_pointer();
    return true;
}

std::optional<saved_recording> read_recording(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::nullopt;
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t a = 0;
    for (;;) {
        const auto b = all.find("\r\n", a);
        if (b == std::string::npos)
            break;
        lines.push_back(all.substr(a, b - a));
        a = b + 2;
    }
    // Each line must end in CR LF, and a equals the size only when nothing follows the last one. A
    // text cut off in the middle of a line is therefore refused, as is one with an extra line.
    if (lines.size() != 6 || a != all.size() || lines[5] != "800")
        return std::nullopt;
    // The sixth line is only checked, not returned.
    return saved_recording{lines[0], lines[1], lines[2], lines[3], std::move(lines[4])};
}

} // namespace dso::bench
