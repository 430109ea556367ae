// SPDX-License-Identifier: MIT
// Start-up: from the moment a process is made to the end of the plot's first paint, on the
// offscreen platform. Run without arguments it is the parent: it starts itself with --child
// several times, notes the monotonic clock just before each spawn, and reads the child's
// reading of the same clock when the plot has painted. The child is what the program's main
// does up to its event loop: the application, the window, show.

#include "bench_util.h"
#include "main_frm.h"
#include "plot_surface.h"

#include <QApplication>
#include <QEvent>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class first_paint : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        obj->event(e);  // the plot's own paint, done here so that its end can be timed
        const std::int64_t t = dso::bench::mono_ns();
        std::printf("painted %lld\n", static_cast<long long>(t));
        std::fflush(stdout);
        std::_Exit(0);  // tearing down is not part of starting up
    }
};

int child(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dso-scope"));
    dso::main_frm w;
    first_paint filter;
    w.wave_pic().installEventFilter(&filter);
    w.show();
    QApplication::exec();
    std::fprintf(stderr, "startup: the event loop ended before the plot painted\n");
    return 1;
}

// One child: its time from spawn to painted, in ms; < 0 on failure.
double one_start(const char* self)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
    char arg0[] = "bench_startup";
    char arg1[] = "--child";
    char* args[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    const std::int64_t t0 = dso::bench::mono_ns();
    const int rc = posix_spawn(&pid, self, &fa, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        std::fprintf(stderr, "startup: cannot start %s: %s\n", self, std::strerror(rc));
        return -1;
    }
    std::string text;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long t1 = 0;
    if (std::sscanf(text.c_str(), "painted %lld", &t1) != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup: the child did not report a paint\n");
        return -1;
    }
    return static_cast<double>(t1 - t0) * 1e-6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
    if (n <= 0)
        return 1;
    path[n] = 0;
    one_start(path);  // once for the page cache: a first start after a build reads the files from disk
    for (int r = 0; r < runs; ++r) {
        const double ms = one_start(path);
        if (ms < 0)
            return 1;
        dso::bench::report("startup_ms", ms);
    }
    return 0;
}
