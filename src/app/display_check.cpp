// SPDX-License-Identifier: MIT
#include "display_check.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace dso {

namespace {

enum class answer { yes, no, unknown };  // unknown: a form this cannot read; Qt may

// Long enough for any network that works; an X server that answers at all answers at once.
constexpr int tcp_timeout_ms = 10'000;

bool connect_unix(std::string_view path, bool abstract)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    if (path.size() + at >= sizeof a.sun_path)
        return false;
    std::memcpy(a.sun_path + at, path.data(), path.size());
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), len) == 0;
    ::close(s);
    return ok;
}

bool connect_tcp(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return false;
    bool ok = false;
    for (const addrinfo* a = list; a && !ok; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int err = 0;
            socklen_t n = sizeof err;
            ok = ::poll(&p, 1, tcp_timeout_ms) == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0;
        }
        ::close(s);
    }
    ::freeaddrinfo(list);
    return ok;
}

// An X display name, [protocol/][host]:number[.screen], read as libxcb reads it.
answer x_server_answers(std::string_view name)
{
    std::string_view protocol;
    if (const auto slash = name.find('/'); slash != std::string_view::npos) {
        if (slash == 0)
            return answer::unknown;  // a socket's path: newer libxcb only
        protocol = name.substr(0, slash);
        name.remove_prefix(slash + 1);
    }
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos)
        return answer::no;
    if (colon > 0 && name[colon - 1] == ':')
        return answer::unknown;  // DECnet
    const std::string host(name.substr(0, colon));
    std::string_view number = name.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string_view::npos)
        return answer::no;
    const int n = std::stoi(std::string(number));
    if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"))) {
        // The abstract name first, as libxcb does: it is there even where /tmp is private.
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        return connect_unix(path, true) || connect_unix(path, false) ? answer::yes : answer::no;
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
        return answer::unknown;
    return connect_tcp(host.empty() ? std::string("localhost") : host, 6000 + n) ? answer::yes : answer::no;
}

// The compositor's socket, found as libwayland finds it.
answer compositor_answers(const char* display, const char* runtime_dir, const char* socket_fd)
{
    if (socket_fd && *socket_fd)
        return answer::unknown;  // handed over already open (WAYLAND_SOCKET)
    const std::string name = display && *display ? display : "wayland-0";
    if (name.front() == '/')
        return connect_unix(name, false) ? answer::yes : answer::no;
    if (!runtime_dir || !*runtime_dir)
        return answer::no;
    return connect_unix(std::string(runtime_dir) + "/" + name, false) ? answer::yes : answer::no;
}

std::vector<std::string> split(std::string_view list, char sep)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= list.size();) {
        const auto end = std::min(list.find(sep, at), list.size());
        if (end > at)
            out.emplace_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool contains(const char* s, std::string_view what)
{
    if (!s)
        return false;
    std::string lower(s);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find(what) != std::string::npos;
}

} // namespace

display_check check_display(int argc, char* argv[], const std::function<const char*(const char*)>& env)
{
    // Qt takes its own options wherever they stand, with one dash or two.
    const char* platform = nullptr;
    const char* x_display = env("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-platform" || a == "--platform")
            platform = argv[++i];
        else if (a == "-display" || a == "--display")
            x_display = argv[++i];
    }
    if (!platform || !*platform)
        platform = env("QT_QPA_PLATFORM");
    const char* wayland_display = env("WAYLAND_DISPLAY");

    std::vector<std::string> platforms;
    if (platform && *platform) {
        for (const std::string& p : split(platform, ';'))
            platforms.push_back(p.substr(0, p.find(':')));  // "xcb:option" names xcb
    } else {
        if (!(x_display && *x_display) && !(wayland_display && *wayland_display))
            return {display_check::verdict::none_set, {}};
        // Qt's own choice: xcb, and Wayland first where the session is one (Qt 6.4 leaves
        // GNOME's to xcb) or, from later versions on, where WAYLAND_DISPLAY is set. Either
        // counts here: the program stops only where nothing Qt might try answers.
        if (x_display && *x_display)
            platforms.emplace_back("xcb");  // without DISPLAY, xcb fails: not worth naming
        if ((wayland_display && *wayland_display) || contains(env("XDG_SESSION_TYPE"), "wayland"))
            platforms.emplace_back("wayland");
    }

    display_check out{display_check::verdict::unreachable, {}};
    for (const std::string& p : platforms) {
        answer a = answer::unknown;
        std::string what;
        if (p == "xcb") {
            what = x_display && *x_display ? std::string("DISPLAY=") + x_display : std::string("DISPLAY 没有设置");
            a = x_display && *x_display ? x_server_answers(x_display) : answer::no;
        } else if (p.rfind("wayland", 0) == 0) {
            what = wayland_display && *wayland_display ? std::string("WAYLAND_DISPLAY=") + wayland_display
                                                       : std::string("Wayland 显示 wayland-0");
            a = compositor_answers(wayland_display, env("XDG_RUNTIME_DIR"), env("WAYLAND_SOCKET"));
        }
        if (a != answer::no)
            return {};  // it answers, needs no display, or is Qt's to judge
        if (out.tried.find(what) == std::string::npos)
            out.tried += (out.tried.empty() ? "" : "，") + what;
    }
    return out;
}

std::string display_message(const display_check& c)
{
    const std::string how = "请在桌面会话中启动，或经带 X 转发的 ssh（ssh -X）启动。\n"
                            "没有屏幕时也可试用：QT_QPA_PLATFORM=offscreen dso-scope\n";
    switch (c.what) {
    case display_check::verdict::none_set:
        return "dso-scope: 找不到图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）。\n" + how;
    case display_check::verdict::unreachable:
        return "dso-scope: 连接不上图形显示（" + c.tried + "）。\n" + how;
    case display_check::verdict::reachable:
        break;
    }
    return {};
}

} // namespace dso
