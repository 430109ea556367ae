// SPDX-License-Identifier: MIT
// The real dso-scope, end to end: its own Xvfb, the program started as a user starts it,
// driven with the pointer and the keyboard (settings panel, switch, save), fed by this program
// through a pseudo-terminal, and watched from outside: its CPU and the X server's from /proc,
// its flushes as damage reports on its window, its pixels read back from the X server.
//
//   bench_e2e feed DSO_SCOPE PATTERN RATE SECONDS   one feed (see line_feed.h); for the
//                                                   unpaced feed (u64k max) SECONDS is megabytes
//   bench_e2e latency DSO_SCOPE idle COUNT          COUNT single frames on a quiet line
//   bench_e2e latency DSO_SCOPE stream SECONDS      probe frames among the 115200 pace
//   bench_e2e window DSO_SCOPE SECONDS              the window alone, port closed
//   bench_e2e startup DSO_SCOPE RUNS                exec to the first plot pixels
//
// Results go to stdout as "result KEY VALUE"; details to stderr. BENCH_DAMAGE_DUMP=FILE has a
// feed write every damage report there (ns from the first write, server ms, more, x y w h).

#include "bench_util.h"
#include "line_feed.h"
#include "pty_pair.h"
#include "scope_session.h"
#include "x_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace dso;
using namespace dso::bench;

namespace {

constexpr std::uint32_t noise_seed = 3;
constexpr std::uint8_t probe_value = 250;
// Plot units: x 0..800 across the plot, y +300 (top) .. -300 (bottom).
constexpr double units_x = 800, units_top = 300, units_h = 600;

struct session {
    xvfb_server xvfb;
    x_client x;
    std::unique_ptr<scope_process> scope;
    scope_window win;

    session(const std::string& exe, bool tick_log) : x(xvfb.display())
    {
        scope = std::make_unique<scope_process>(exe, xvfb.display(), tick_log);
        const auto w = wait_for_window(x, scope->pid(), 20'000);
        if (!w)
            throw std::runtime_error("the window did not show: " + scope->output_tail());
        win = *w;
        const std::int64_t deadline = mono_ns() + 20'000'000'000;
        while (!plot_shown(x, win)) {
            if (mono_ns() > deadline)
                throw std::runtime_error("the plot did not show its grid where the layout puts it");
            ::usleep(2000);
        }
    }

    // The settings panel and the switch, as a user opens the line; then the pointer off the
    // window and a moment for the window to settle.
    scope_driver open_line(const std::string& device)
    {
        scope_driver drv(x, *scope, win);
        std::string why;
        if (!drv.open_port(device, why))
            throw std::runtime_error(why);
        drv.park_pointer();
        ::usleep(500'000);
        return drv;
    }
};

void sleep_ms(int ms)
{
    ::usleep(static_cast<useconds_t>(ms) * 1000);
}

void sleep_until(std::int64_t t)
{
    const std::int64_t d = t - mono_ns();
    if (d > 0)
        ::usleep(static_cast<useconds_t>(d / 1000));
}

// Where the four samples from index k lie on the plot, at zoom 1 and the start-up window: the
// columns right of sample k's own (which the segment from the sample before may touch) up to
// sample k + 3's, and the rows around the probe's level. Window coordinates.
rect probe_region(const scope_window& w, int k)
{
    const auto col = [&](double i) { return static_cast<int>(std::lround(i * w.plot.w / units_x)); };
    const int row = static_cast<int>((units_top - probe_value) * w.plot.h / units_h);
    const int c0 = col(k) + 1, c1 = col(k + 3);
    return rect{w.plot.x + c0, w.plot.y + row - 3, std::max(1, c1 - c0 + 1), 7};
}

bool any_white(x_client& x, const scope_window& w, const rect& r)
{
    const auto img = x.image(w.id, r);
    return img && std::any_of(img->px.begin(), img->px.end(), is_white);
}

// Polls r about every millisecond until it shows white; the time of the reply that did, or 0.
std::int64_t wait_white(x_client& x, const scope_window& w, const rect& r, std::int64_t from, int timeout_ms)
{
    const std::int64_t deadline = from + std::int64_t{timeout_ms} * 1'000'000;
    for (std::int64_t next = mono_ns(); next < deadline; next += 1'000'000) {
        sleep_until(next);
        if (any_white(x, w, r))
            return mono_ns();
    }
    return 0;
}

// Each status tick's lateness against its 20 ms grid: how far it runs behind the earliest-running
// tick within a second either side. Qt keeps a precise timer on its grid unless a tick comes a
// whole period late; then the grid starts again from that tick, which counts as late by its
// interval less one period.
std::vector<double> tick_lateness_ms(const std::vector<std::int64_t>& t)
{
    constexpr std::int64_t period = 20'000'000;
    constexpr std::ptrdiff_t reach = 50;
    std::vector<double> late(t.size(), 0.0);
    std::size_t seg = 0;  // first tick of the current grid
    while (seg < t.size()) {
        std::size_t end = seg + 1;
        while (end < t.size() && t[end] - t[end - 1] < 2 * period)
            ++end;
        const auto n = static_cast<std::ptrdiff_t>(end - seg);
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            std::int64_t base = INT64_MAX;
            for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - reach); j <= std::min(n - 1, i + reach); ++j)
                base = std::min(base, t[seg + static_cast<std::size_t>(j)] - period * j);
            late[seg + static_cast<std::size_t>(i)] = static_cast<double>(t[seg + static_cast<std::size_t>(i)] - period * i - base) * 1e-6;
        }
        if (seg > 0)
            late[seg] = static_cast<double>(t[seg] - t[seg - 1] - period) * 1e-6;
        seg = end;
    }
    return late;
}

std::vector<std::int64_t> read_ticks(const std::string& path, std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> out;
    std::ifstream f(path);
    for (long long v = 0; f >> v;)
        if (v >= from && v <= to)
            out.push_back(v);
    return out;
}

// CPU seconds of each thread of a process so far, by name (threads of one name added up).
std::map<std::string, double> thread_seconds(pid_t pid)
{
    std::map<std::string, double> by_name;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return by_name;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(dir + "/" + e->d_name + "/comm");
        std::string name;
        std::getline(f, name);
        const std::string tid = std::to_string(pid) + "/task/" + e->d_name;
        by_name[name] += process_cpu_seconds_of("/proc/" + tid + "/stat");
    }
    ::closedir(d);
    return by_name;
}

void print_threads(const std::string& key, const std::map<std::string, double>& before,
                   const std::map<std::string, double>& after, double secs)
{
    for (const auto& [name, s1] : after) {
        const auto it = before.find(name);
        const double used = s1 - (it == before.end() ? 0.0 : it->second);
        if (used > 0)
            std::fprintf(stderr, "%s: thread %-16s %.2f %% of a core\n", key.c_str(), name.c_str(), used / secs * 100);
    }
}

std::string trimmed(const std::string& s)
{
    const auto a = s.find_first_not_of(' ');
    const auto b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::size_t values_in(const std::string& log)
{
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), ' '));
}

// Saves through the program's own Ctrl+S and compares the file with what was sent: the samples
// missing, plus one if anything in the file differs from what the sent samples must make.
double lost_by_save(scope_driver& drv, const std::string& folder, const stream& s, sim::pty_pair& pty)
{
    const std::int64_t drain_deadline = mono_ns() + 60'000'000'000;
    while (pty.unread() > 0 && mono_ns() < drain_deadline)
        sleep_ms(10);
    sleep_ms(300);
    const std::string want = s.log_text();
    double lost = -1;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::string path = folder + "/saved-" + std::to_string(attempt) + ".txt";
        std::string why;
        const std::int64_t t0 = mono_ns();
        if (!drv.save_recording(path, why)) {
            std::fprintf(stderr, "save: %s\n", why.c_str());
            return static_cast<double>(s.samples.size()) + 1;
        }
        const auto rec = read_recording(path);
        if (!rec) {
            std::fprintf(stderr, "save: %s is not a recording of six lines\n", path.c_str());
            return static_cast<double>(s.samples.size()) + 1;
        }
        const std::size_t got = values_in(rec->log);
        const bool head_ok = trimmed(rec->signal_freq) == std::to_string(s.signal_freq) &&
                             rec->signal_unit == s.signal_unit &&
                             trimmed(rec->sample_freq) == std::to_string(s.sample_freq) &&
                             rec->sample_unit == s.sample_unit;
        const bool prefix = want.compare(0, rec->log.size(), rec->log) == 0;
        lost = std::fabs(static_cast<double>(s.samples.size()) - static_cast<double>(got)) +
               ((rec->log == want || (prefix && got < s.samples.size())) ? 0.0 : 1.0) + (head_ok ? 0.0 : 1.0);
        std::fprintf(stderr, "save %d: %.0f ms, %zu of %zu samples in the file, log %s, header %s\n", attempt,
                     static_cast<double>(mono_ns() - t0) * 1e-6, got, s.samples.size(),
                     rec->log == want ? "equal to what was sent" : (prefix ? "a prefix of what was sent" : "DIFFERENT"),
                     head_ok ? "as sent" : "DIFFERENT");
        if (rec->log == want || !prefix || got >= s.samples.size())
            break;
        sleep_ms(2000);  // still on its way through the program? look once more
    }
    return lost;
}

// The parts of the window a flush may touch, the plot first.
std::vector<std::pair<const char*, rect>> window_parts(const scope_window& w)
{
    return {{"plot", w.plot},
            {"count", rect{648, w.client_y + 296, 65, 17}},
            {"log box", rect{568, w.client_y + 183, 153, 106}},
            {"status", rect{565, w.client_y + 10, 158, 51}}};
}

struct flush_figures {
    double flushes_s = 0, pictures_s = 0;
    std::size_t reports = 0;
};

// Flushes and pictures per second between t0 and t1; the log gets them by the parts touched.
flush_figures count_flushes(const std::string& key, const std::vector<damage_log::report>& all,
                            const scope_window& w, std::int64_t t0, std::int64_t t1)
{
    std::vector<damage_log::report> in;
    for (const auto& r : all)
        if (r.t_ns >= t0 && r.t_ns <= t1)
            in.push_back(r);
    const auto parts = window_parts(w);
    std::vector<rect> areas;
    for (const auto& p : parts)
        areas.push_back(p.second);
    const auto fl = flushes_of(in, areas);
    const double secs = static_cast<double>(t1 - t0) * 1e-9;
    std::map<std::string, int> kinds;
    for (const auto& f : fl) {
        std::string kind;
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (f.touched & (1u << i))
                kind += (kind.empty() ? "" : "+") + std::string(parts[i].first);
        ++kinds[kind.empty() ? "other" : kind];
    }
    for (const auto& [k, n] : kinds)
        std::fprintf(stderr, "%s: %.1f flushes/s touching %s\n", key.c_str(), n / secs, k.c_str());
    flush_figures f;
    f.reports = in.size();
    f.flushes_s = static_cast<double>(fl.size()) / secs;
    f.pictures_s =
        static_cast<double>(std::count_if(fl.begin(), fl.end(), [](const flush& x) { return (x.touched & 1u) != 0; })) /
        secs;
    return f;
}

void report_ticks(const std::string& key, const std::string& path, std::int64_t t0, std::int64_t t1)
{
    // The program writes its tick times a batch at a time: once a tick after t1 is in the file,
    // all those up to t1 are.
    for (const std::int64_t give_up = mono_ns() + 3'000'000'000; mono_ns() < give_up;) {
        if (!read_ticks(path, t1, INT64_MAX).empty())
            break;
        ::usleep(50'000);
    }
    const auto ticks = read_ticks(path, t0, t1);
    const auto late = tick_lateness_ms(ticks);
    std::fprintf(stderr, "%s: %zu status ticks in %.2f s\n", key.c_str(), ticks.size(),
                 static_cast<double>(t1 - t0) * 1e-9);
    if (ticks.size() < 10)
        return;
    report((key + "_tick_p99_ms").c_str(), quantile(late, 0.99));
    report((key + "_tick_max_ms").c_str(), quantile(late, 1.0));
}

int run_feed(const std::string& exe, const std::string& pattern, const std::string& rate, double amount)
{
    const auto plan = parse_feed(pattern, rate);
    if (!plan) {
        std::fprintf(stderr, "feed: no feed %s at %s\n", pattern.c_str(), rate.c_str());
        return 2;
    }
    const std::string key = feed_key(pattern, rate);
    const bool paced = plan->bytes_per_s > 0;

    // Paced: noise over the whole range for `amount` seconds. Unpaced: `amount` MB of low noise
    // ending in one probe frame, whose pixels say when the program has taken every byte.
    stream s;
    int probe_k = -1;
    if (paced) {
        s = noise_stream(static_cast<std::uint64_t>(amount * plan->bytes_per_s / 13), noise_seed);
    } else {
        const auto frames = static_cast<std::uint64_t>(amount * 1e6 / 13);
        std::uint32_t st = noise_seed;
        for (std::uint64_t f = 0; f < frames; ++f) {
            const bool last = (4 * f) % 800 == 400 && frames - f <= 200;
            std::uint8_t v[4];
            for (auto& x : v)
                x = last ? probe_value : low_noise(st);
            s.add_frame(v);
            if (last) {
                probe_k = 400;
                break;
            }
        }
    }

    sim::pty_pair pty;
    session ses(exe, true);
    scope_driver drv = ses.open_line(pty.slave_path());
    damage_log damage(ses.xvfb.display(), ses.win.id);
    damage.start();

    feed_writer writer(pty.master(), s.bytes, *plan);
    const double cpu0 = process_cpu_seconds(ses.scope->pid()), x0 = process_cpu_seconds(ses.xvfb.pid());
    const auto threads0 = thread_seconds(ses.scope->pid());
    const std::int64_t t0 = mono_ns();
    writer.start();
    writer.join();
    std::int64_t t1 = mono_ns();
    std::int64_t seen = 0;
    if (!paced) {
        seen = wait_white(ses.x, ses.win, probe_region(ses.win, probe_k), t1, 60'000);
        if (seen)
            t1 = seen;
    }
    const double cpu1 = process_cpu_seconds(ses.scope->pid()), x1 = process_cpu_seconds(ses.xvfb.pid());
    const auto threads1 = thread_seconds(ses.scope->pid());
    const auto reports = damage.stop();
    if (!writer.error().empty()) {
        std::fprintf(stderr, "feed: %s\n", writer.error().c_str());
        return 1;
    }
    const double secs = static_cast<double>(t1 - t0) * 1e-9;
    print_threads(key, threads0, threads1, secs);
    const auto fl = count_flushes(key, reports, ses.win, t0, t1);
    if (const char* dump = std::getenv("BENCH_DAMAGE_DUMP")) {
        std::FILE* f = std::fopen(dump, "w");
        for (const auto& r : reports)
            std::fprintf(f, "%lld %u %d %d %d %d %d\n", static_cast<long long>(r.t_ns - t0), r.server_ms, r.more, r.area.x, r.area.y, r.area.w, r.area.h);
        std::fclose(f);
    }
    std::fprintf(stderr,
                 "%s: %zu bytes in %llu writes over %.2f s, the latest write begun %.2f ms after its time; "
                 "%zu damage reports\n",
                 key.c_str(), s.bytes.size(), static_cast<unsigned long long>(writer.writes()), secs,
                 writer.most_behind_ms(), fl.reports);
    if (!paced && !seen)
        std::fprintf(stderr, "%s: the last frame never showed on the plot\n", key.c_str());

    report((key + "_cpu_pct").c_str(), (cpu1 - cpu0) / secs * 100.0);
    report((key + "_x_cpu_pct").c_str(), (x1 - x0) / secs * 100.0);
    report((key + "_flushes_s").c_str(), fl.flushes_s);
    report((key + "_pictures_s").c_str(), fl.pictures_s);
    if (paced || seen)
        report((key + "_mb_s").c_str(), static_cast<double>(s.bytes.size()) / secs / 1e6);
    report_ticks(key, ses.scope->tick_log_path(), t0, t1);
    report((key + "_lost").c_str(), lost_by_save(drv, ses.scope->folder(), s, pty));
    return 0;
}

int report_latency(const std::string& kind, const std::vector<double>& lat, int unseen)
{
    if (lat.empty())
        return 1;
    const std::string key = "latency_" + kind;
    report((key + "_p50_ms").c_str(), quantile(lat, 0.5));
    report((key + "_p99_ms").c_str(), quantile(lat, 0.99));
    report((key + "_max_ms").c_str(), quantile(lat, 1.0));
    report((key + "_unseen").c_str(), unseen);
    return 0;
}

int run_latency_idle(const std::string& exe, int count)
{
    count = std::min(count, 190);  // one sweep: samples 8 .. 767
    sim::pty_pair pty;
    session ses(exe, false);
    ses.open_line(pty.slave_path());

    stream s;
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    s.add_frame(zeros);
    s.add_frame(zeros);
    if (::write(pty.master(), s.bytes.data(), s.bytes.size()) != static_cast<ssize_t>(s.bytes.size()))
        return 1;
    sleep_ms(300);

    std::vector<double> lat;
    int skipped = 0, unseen = 0;
    for (int i = 0; i < count; ++i) {
        const int k = 8 + 4 * i;
        const rect r = probe_region(ses.win, k);
        const bool clear = !any_white(ses.x, ses.win, r);
        stream p;
        const std::uint8_t high[4] = {probe_value, probe_value, probe_value, probe_value};
        p.add_frame(high);
        if (::write(pty.master(), p.bytes.data(), p.bytes.size()) != static_cast<ssize_t>(p.bytes.size()))
            return 1;
        const std::int64_t t0 = mono_ns();
        if (!clear) {
            ++skipped;
        } else if (const std::int64_t t1 = wait_white(ses.x, ses.win, r, t0, 500)) {
            lat.push_back(static_cast<double>(t1 - t0) * 1e-6);
        } else {
            ++unseen;
        }
        sleep_until(t0 + 150'000'000);  // the line quiet again before the next frame
    }
    std::fprintf(stderr, "latency idle: %zu frames timed, %d not clear beforehand, %d never seen\n", lat.size(),
                 skipped, unseen);
    return report_latency("idle", lat, unseen);
}

int run_latency_stream(const std::string& exe, double seconds)
{
    const auto plan = *parse_feed("frame", "115k");
    constexpr std::uint64_t every = 53;  // frames; prime to the 200 frames of a sweep
    const auto frames = static_cast<std::uint64_t>(seconds * plan.bytes_per_s / 13);
    stream s;
    std::vector<std::size_t> marks;
    std::vector<int> ks;
    std::uint32_t st = noise_seed;
    for (std::uint64_t f = 0; f < frames; ++f) {
        const auto k = static_cast<int>((4 * f) % 800);
        // Not near the end of a sweep: the wrap, 800 samples on, would clear the probe again
        // before a picture at 30 a second could show it.
        const bool probe = f % every == 0 && k >= 8 && k <= 560;
        std::uint8_t v[4];
        for (auto& x : v)
            x = probe ? probe_value : low_noise(st);
        s.add_frame(v);
        if (probe) {
            marks.push_back(s.bytes.size());
            ks.push_back(k);
        }
    }

    sim::pty_pair pty;
    session ses(exe, false);
    ses.open_line(pty.slave_path());

    feed_writer writer(pty.master(), s.bytes, plan, marks);
    writer.start();
    while (writer.started_ns() == 0)
        ::usleep(100);
    std::vector<double> lat;
    int late = 0, not_clear = 0, unseen = 0;
    for (std::size_t p = 0; p < marks.size(); ++p) {
        const rect r = probe_region(ses.win, ks[p]);
        const std::int64_t due = writer.due_ns(marks[p]);
        if (mono_ns() > due - 3'000'000) {
            ++late;  // the last probe took too long to look at this one beforehand
            continue;
        }
        sleep_until(due - 3'000'000);
        const bool clear = !any_white(ses.x, ses.win, r);
        while (writer.mark_written_ns(p) == 0)
            ::usleep(100);
        const std::int64_t t0 = writer.mark_written_ns(p);
        if (!clear) {
            ++not_clear;
        } else if (const std::int64_t t1 = wait_white(ses.x, ses.win, r, t0, 300)) {
            lat.push_back(static_cast<double>(t1 - t0) * 1e-6);
        } else {
            ++unseen;
        }
    }
    writer.join();
    std::fprintf(stderr,
                 "latency stream: %zu probes timed of %zu; %d not looked at in time, %d not clear beforehand, "
                 "%d never seen\n",
                 lat.size(), marks.size(), late, not_clear, unseen);
    return report_latency("stream", lat, unseen);
}

int run_window(const std::string& exe, double seconds)
{
    session ses(exe, true);
    scope_driver drv(ses.x, *ses.scope, ses.win);
    drv.park_pointer();
    damage_log damage(ses.xvfb.display(), ses.win.id);
    damage.start();
    sleep_ms(1000);
    const double cpu0 = process_cpu_seconds(ses.scope->pid()), x0 = process_cpu_seconds(ses.xvfb.pid());
    const std::int64_t t0 = mono_ns();
    sleep_ms(static_cast<int>(seconds * 1000));
    const std::int64_t t1 = mono_ns();
    const double cpu1 = process_cpu_seconds(ses.scope->pid()), x1 = process_cpu_seconds(ses.xvfb.pid());
    const auto fl = count_flushes("window", damage.stop(), ses.win, t0, t1);
    const double secs = static_cast<double>(t1 - t0) * 1e-9;
    report("window_cpu_pct", (cpu1 - cpu0) / secs * 100.0);
    report("window_x_cpu_pct", (x1 - x0) / secs * 100.0);
    report("window_flushes_s", fl.flushes_s);
    report_ticks("window", ses.scope->tick_log_path(), t0, t1);
    return 0;
}

int run_startup(const std::string& exe, int runs)
{
    xvfb_server xvfb;
    x_client x(xvfb.display());
    for (int r = -1; r < runs; ++r) {  // run -1 warms the page cache and is not counted
        scope_process p(exe, xvfb.display());
        const auto w = wait_for_window(x, p.pid(), 20'000);
        if (!w) {
            std::fprintf(stderr, "startup: the window did not show: %s\n", p.output_tail().c_str());
            return 1;
        }
        const std::int64_t mapped = mono_ns();
        const std::int64_t deadline = mapped + 20'000'000'000;
        while (!plot_shown(x, *w)) {
            if (mono_ns() > deadline) {
                if (const auto img = x.image(w->id, rect{0, 0, w->on_root.w, w->on_root.h}))
                    save_ppm(*img, "startup-failed.ppm");
                std::fprintf(stderr, "startup: the plot never showed (startup-failed.ppm shows the window)\n");
                return 1;
            }
            ::usleep(500);
        }
        const std::int64_t shown = mono_ns();
        if (r >= 0) {
            report("startup_ms", static_cast<double>(shown - p.spawned_ns()) * 1e-6);
            report("startup_window_ms", static_cast<double>(mapped - p.spawned_ns()) * 1e-6);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 5 && a[0] == "feed")
            return run_feed(a[1], a[2], a[3], std::strtod(a[4].c_str(), nullptr));
        if (a.size() == 4 && a[0] == "latency" && a[2] == "idle")
            return run_latency_idle(a[1], std::atoi(a[3].c_str()));
        if (a.size() == 4 && a[0] == "latency" && a[2] == "stream")
            return run_latency_stream(a[1], std::strtod(a[3].c_str(), nullptr));
        if (a.size() == 3 && a[0] == "window")
            return run_window(a[1], std::strtod(a[2].c_str(), nullptr));
        if (a.size() == 3 && a[0] == "startup")
            return run_startup(a[1], std::atoi(a[2].c_str()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_e2e: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_e2e feed DSO_SCOPE PATTERN RATE SECONDS | latency DSO_SCOPE idle COUNT |\n"
                         "       latency DSO_SCOPE stream SECONDS | window DSO_SCOPE SECONDS | startup DSO_SCOPE RUNS\n");
    return 2;
}
