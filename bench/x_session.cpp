// SPDX-License-Identifier: MIT
#include "x_session.h"

#include "bench_util.h"

#include <xcb/damage.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Runs a private X server, drives and photographs the windows on it, and turns damage reports into
// flushes. The server's display string is what both kinds of connection are opened with, so it has
// to be up before either is made and should outlive them. Input and queries go through one
// connection on the caller's thread, while damage is read by a listener thread on a second
// connection, so neither takes the other's events. The reports that thread gathers are handed over
// once it has ended, and can then be grouped by time and drawing order.
extern char** environ;

namespace dso::bench {

namespace {

// Owns one xcb reply, which xcb allocates with malloc and leaves to the caller to free. A failed
// request gives null, hence the test before each use. An object must not be copied, or the reply
// would be freed twice.
template <class R>
struct freed {
    R* p;
    explicit freed(R* r) : p(r) {}
    ~freed() { std::free(p); }
    R* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

constexpr std::uint32_t keysym_shift_l = 0xffe1;
constexpr std::uint32_t keysym_control_l = 0xffe3;

} // namespace

bool save_ppm(const pixels& p, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", p.w, p.h);
    for (const std::uint32_t v : p.px) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v)};
        std::fwrite(rgb, 1, 3, f);
    }
    // Writes are buffered, so a full disk may only show when the file is closed; that result
    // decides success. A pixel 0x123456 goes out as the bytes 12 34 56.
    return std::fclose(f) == 0;
}

xvfb_server::xvfb_server()
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("xvfb: pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);  // first: it may be descriptor 3 itself
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* args[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    // Looks Xvfb up in PATH. The error comes back as the return value, not in errno. Once the
    // parent has closed its own write end, an Xvfb that dies early ends the pipe, and the loop
    // below stops without waiting out the deadline.
    const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("xvfb: cannot start Xvfb: ") + std::strerror(rc));
    }
    std::string number;
    // One deadline of 30 s for the whole wait: the time left is worked out anew on each pass, so a
    // number arriving in pieces does not extend it. The newline tells that the number is complete.
    const std::int64_t deadline = mono_ns() + 30'000'000'000;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const auto left_ms = static_cast<int>((deadline - mono_ns()) / 1'000'000);
        if (left_ms <= 0 || ::poll(&p, 1, left_ms) <= 0)
            break;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<std::size_t>(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    // A constructor that throws gets no destructor call, so the child has to be ended and reaped
    // here.
    if (number.empty()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("xvfb: Xvfb did not report a display");
    }
    // A report of "99\n" becomes ":99".
    display_ = ":" + number;
}

xvfb_server::~xvfb_server()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

x_client::x_client(const std::string& display)
{
    c_ = xcb_connect(display.c_str(), nullptr);
    if (!c_ || xcb_connection_has_error(c_))
        throw std::runtime_error("x: cannot connect to " + display);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    net_wm_pid_ = atom("_NET_WM_PID");

    // This reply belongs to the connection's cache, so unlike the others it is not wrapped in
    // freed.
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c_, &xcb_test_id);
    if (!xtest || !xtest->present)
        throw std::runtime_error("x: the server has no XTEST");

    min_keycode_ = setup->min_keycode;
    // Keycodes 8 to 255, for example, make 248, which still fits the request's 8-bit count.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    freed<xcb_get_keyboard_mapping_reply_t> km(
        xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, min_keycode_, count), nullptr));
    if (!km)
        throw std::runtime_error("x: no keyboard mapping");
    syms_per_code_ = km->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.p);
    keymap_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(km.p));
}

x_client::~x_client()
{
    if (c_)
        xcb_disconnect(c_);
}

xcb_atom_t x_client::atom(const char* name)
{
    // The 0 asks the server to create the atom if nobody has yet, so the lookup also works before
    // the program under test has started.
    freed<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? xcb_atom_t{r->atom} : xcb_atom_t{XCB_ATOM_NONE};
}

// Looks at direct children of the root only, which the server lists from the bottom of the stack
// to the top; the result keeps that order. Windows that vanish during the walk just fail their
// query and are skipped.
std::vector<xcb_window_t> x_client::windows_of(pid_t pid)
{
    std::vector<xcb_window_t> out;
    freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree)
        return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree.p);
    const int n = xcb_query_tree_children_length(tree.p);
    for (int i = 0; i < n; ++i) {
        freed<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, kids[i]), nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        freed<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, kids[i], net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!p || xcb_get_property_value_length(p.p) != 4)
            continue;
        std::uint32_t v = 0;
        std::memcpy(&v, xcb_get_property_value(p.p), 4);
        if (static_cast<pid_t>(v) == pid)
            out.push_back(kids[i]);
    }
    return out;
}

bool x_client::override_redirect(xcb_window_t w)
{
    freed<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    return a && a->override_redirect;
}

std::optional<rect> x_client::placement(xcb_window_t w)
{
    freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    if (!g)
        return std::nullopt;
    // Geometry is relative to the parent, so the window's own origin is translated to the root to
    // get the position.
    freed<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
    if (!t)
        return std::nullopt;
    return rect{t->dst_x, t->dst_y, g->width, g->height};
}

// The rectangle is in window coordinates and must lie inside a viewable window, or the server
// answers with an error and the result is empty.
std::optional<pixels> x_client::image(xcb_window_t w, const rect& r)
{
    freed<xcb_get_image_reply_t> img(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                      static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h), ~0u),
        nullptr));
    if (!img)
        return std::nullopt;
    const auto want = static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h);
    if (static_cast<std::size_t>(xcb_get_image_data_length(img.p)) != want * 4)
        return std::nullopt;  // a screen of another depth than the 24 bits asked for
    pixels out;
    out.w = r.w;
    out.h = r.h;
    out.px.resize(want);
    std::memcpy(out.px.data(), xcb_get_image_data(img.p), want * 4);
    // At depth 24 the fourth byte is padding with no defined value; clearing it lets colours be
    // compared as whole numbers, as is_black does.
    for (auto& p : out.px)
        p &= 0xffffffu;
    return out;
}

// Only queues the event; callers follow with sync(). The coordinates matter for motion alone,
// where detail 0 means an absolute position.
void x_client::fake(std::uint8_t type, std::uint8_t detail, int x, int y)
{
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
}

void x_client::sync()
{
    // The focus itself is of no interest: the server handles a connection's requests in order, so
    // any reply proves the earlier ones are done. It does not show that the program has reacted to
    // them.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void x_client::move_to(int x, int y)
{
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    sync();
}

void x_client::click(int x, int y, int button)
{
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    sync();
    ::usleep(20'000);  // the program sees the pointer arrive before the press, as with a hand
    fake(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button));
    sync();
    ::usleep(20'000);
    fake(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
    sync();
}

// The map is a flat table with syms_per_code_ entries per keycode: column 0 plain, column 1 with
// Shift. Column 0 is searched in full first, so Shift is used only when needed. With 7 per code
// and a first keycode of 8, a match at index 211 is row 30, column 1: keycode 38 with Shift.
std::optional<std::pair<xcb_keycode_t, bool>> x_client::keycode_of(std::uint32_t keysym)
{
    if (syms_per_code_ <= 0)
        return std::nullopt;
    const auto per = static_cast<std::size_t>(syms_per_code_);
    for (std::size_t col = 0; col < 2 && col < per; ++col)
        for (std::size_t i = 0; i * per + col < keymap_.size(); ++i)
            if (keymap_[i * per + col] == keysym)
                return std::pair{static_cast<xcb_keycode_t>(min_keycode_ + i), col == 1};
    return std::nullopt;
}

void x_client::key(std::uint32_t keysym, bool ctrl)
{
    // All lookups come before the first press, so a throw cannot leave a modifier held down.
    const auto k = keycode_of(keysym);
    const auto shift = keycode_of(keysym_shift_l);
    const auto control = keycode_of(keysym_control_l);
    if (!k || !shift || !control)
        throw std::runtime_error("x: a key the keyboard map does not have");
    if (ctrl)
        fake(XCB_KEY_PRESS, control->first);
    if (k->second)
        fake(XCB_KEY_PRESS, shift->first);
    fake(XCB_KEY_PRESS, k->first);
    fake(XCB_KEY_RELEASE, k->first);
    if (k->second)
        fake(XCB_KEY_RELEASE, shift->first);
    if (ctrl)
        fake(XCB_KEY_RELEASE, control->first);
    sync();
    ::usleep(5'000);
}

void x_client::type(std::string_view text)
{
    for (const char ch : text)
        key(static_cast<unsigned char>(ch));  // printable ASCII keysyms are the characters
}

damage_log::damage_log(const std::string& display, xcb_window_t window)
{
    c_ = xcb_connect(display.c_str(), nullptr);
    if (!c_ || xcb_connection_has_error(c_))
        throw std::runtime_error("damage: cannot connect to " + display);
    const xcb_query_extension_reply_t* e = xcb_get_extension_data(c_, &xcb_damage_id);
    if (!e || !e->present)
        throw std::runtime_error("damage: the server has no DAMAGE");
    first_event_ = e->first_event;
    // DAMAGE expects the version exchange before its other requests.
    std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    const xcb_damage_damage_t d = xcb_generate_id(c_);
    // Raw rectangles are reported one by one, unmerged, and need no subtracting to keep coming.
    xcb_damage_create(c_, d, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // No reply is awaited here, so without the flush the request could stay in the client's
    // buffer.
    xcb_flush(c_);
    thread_ = std::thread([this] { run(); });
}

damage_log::~damage_log()
{
    quit_ = true;
    if (thread_.joinable())
        thread_.join();
    xcb_disconnect(c_);
}

void damage_log::start()
{
    keep_ = true;
}

std::vector<damage_log::report> damage_log::stop()
{
    quit_ = true;
    // reports_ has no lock; joining first is what makes it ours to move. The listener is not
    // started again, so a log serves one measurement.
    if (thread_.joinable())
        thread_.join();
    return std::move(reports_);
}

void damage_log::run()
{
    // Room up front keeps reallocation from delaying the stamps of a run.
    reports_.reserve(1 << 16);
    const int fd = xcb_get_file_descriptor(c_);
    while (!quit_) {
        // The 20 ms limit lets the loop notice quit_ when no events come.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        const std::int64_t now = mono_ns();
        // Drains everything queued, since events xcb has already read no longer wake poll. Reports
        // taken in one pass share one stamp.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            if ((ev->response_type & 0x7f) == first_event_ + XCB_DAMAGE_NOTIFY && keep_) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
                reports_.push_back({now, rect{d->area.x, d->area.y, d->area.width, d->area.height}, (d->level & 0x80) != 0,
                                    d->timestamp});
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c_))
            break;
    }
}

std::vector<flush> flushes_of(const std::vector<damage_log::report>& reports, const std::vector<rect>& parts,
                              std::int64_t gap_ns)
{
    std::vector<flush> out;
    const damage_log::report* prev = nullptr;
    for (const auto& r : reports) {
        // After {0,0,100,10}, a report {100,0,50,10} continues the band and {0,10,150,10} opens
        // the next one, all in one flush; another {0,0,100,10} goes back up and starts a new
        // flush, however soon it comes.
        const bool follows = prev && r.t_ns - prev->t_ns <= gap_ns &&
                             ((r.area.y == prev->area.y && r.area.h == prev->area.h &&
                               r.area.x >= prev->area.x + prev->area.w) ||
                              r.area.y >= prev->area.y + prev->area.h);
        if (!follows)
            out.push_back({r.t_ns, 0});
        prev = &r;
        // touched has 32 bits, so parts beyond the first 32 are not tracked.
        for (std::size_t i = 0; i < parts.size() && i < 32; ++i)
            if (r.area.intersects(parts[i]))
                out.back().touched |= 1u << i;
    }
    return out;
}

} // namespace dso::bench
