// SPDX-License-Identifier: MIT
// Waveform files of 1 GB through the window's own commands, as a user meets them: the window
// (main_frm, offscreen) opens or saves through its menu entries, the file dialog answered
// through the dialog seam, the progress box real. For each: MB/s of the file, the memory the
// command added to the window's own (resident set, sampled at every status tick), and the
// longest gap between status ticks while it ran.
//
//   bench_file make PATH MB     writes a recording of about MB megabytes (not measured)
//   bench_file load PATH        opens it
//   bench_file save MB PATH     fills the receive log with about MB megabytes, saves it to PATH
//   bench_file junk PATH MB     opens a sparse file of MB megabytes of zero bytes

#include "bench_util.h"
#include "dialogs.h"
#include "log_view.h"
#include "main_frm.h"
#include "receive_log.h"
#include "scope_state.h"
#include "wave_file.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace dso;

namespace {

std::vector<std::uint8_t> noise_values(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 40);
    }
    return v;
}

int make(const char* path, double mb)
{
    receive_log block;
    const auto values = noise_values(1 << 18);
    block.append_values(values.data(), values.size());
    scope_state s = started_state();
    s.signal_freq = 50;
    s.sample_freq = 5;
    s.sample_unit = "KHz";
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return 1;
    const std::string head = wave_file_head(s);
    std::fwrite(head.data(), 1, head.size(), f);
    const auto want = static_cast<std::uint64_t>(mb * 1e6);
    for (std::uint64_t n = 0; n < want; n += block.size())
        std::fwrite(block.text().data(), 1, block.size(), f);
    std::fwrite(wave_file_tail.data(), 1, wave_file_tail.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

// The window, shown, with the status tick watched while a command runs.
struct window_run {
    main_frm w;
    QStringList messages;
    QString answer;
    bool box_shown = false;
    bool running = false;
    std::int64_t last_tick = 0, longest_gap = 0;
    std::int64_t rss_base = 0, rss_peak = 0;
    answering_dialogs answers{{
        .message = [this](const message_request& m) { messages << m.text; },
        .file = [this](const file_request&) { return answer; },
        .progress = [this](progress_box&) { box_shown = true; },
    }};

    window_run()
    {
        w.show();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QApplication::processEvents();
        QObject::connect(&w.squ_timer(), &QTimer::timeout, &w, [this] {
            if (!running)
                return;
            const std::int64_t now = bench::mono_ns();
            longest_gap = std::max(longest_gap, now - last_tick);
            last_tick = now;
            rss_peak = std::max(rss_peak, bench::rss_bytes());
        });
    }

    // Runs a menu entry; returns its wall time in seconds.
    double run(const char* entry)
    {
        rss_base = rss_peak = bench::rss_bytes();
        running = true;
        last_tick = bench::mono_ns();
        const std::int64_t t0 = bench::mono_ns();
        w.findChild<QAction*>(QString::fromLatin1(entry))->trigger();
        const std::int64_t t1 = bench::mono_ns();
        running = false;
        longest_gap = std::max(longest_gap, t1 - last_tick);
        rss_peak = std::max(rss_peak, bench::rss_bytes());
        return static_cast<double>(t1 - t0) * 1e-9;
    }

    void report(const char* what, double bytes, double seconds)
    {
        const std::string key(what);
        bench::report((key + "_mb_s").c_str(), bytes / seconds / 1e6);
        bench::report((key + "_peak_mb").c_str(), static_cast<double>(rss_peak - rss_base) / 1e6);
        bench::report((key + "_tick_gap_ms").c_str(), static_cast<double>(longest_gap) * 1e-6);
        std::fprintf(stderr, "file: %s of %.0f MB in %.2f s; progress box %s; window RSS %.1f MB before, peak %.1f MB\n",
                     what, bytes / 1e6, seconds, box_shown ? "shown" : "not shown",
                     static_cast<double>(rss_base) / 1e6, static_cast<double>(rss_peak) / 1e6);
    }
};

int load(const char* path)
{
    window_run r;
    r.answer = QString::fromLocal8Bit(path);
    const double seconds = r.run("open_file");
    const auto bytes = static_cast<double>(QFileInfo(r.answer).size());
    if (r.w.state().trace_end != 799 || r.messages.size() != 1) {
        std::fprintf(stderr, "file: the load went wrong: trace_end %d, %s\n", r.w.state().trace_end,
                     qPrintable(r.messages.join(u'\n')));
        return 1;
    }
    r.report("file_load", bytes, seconds);
    return 0;
}

int save(double mb, const char* path)
{
    window_run r;
    const auto values = noise_values(1 << 20);
    const auto want = static_cast<std::size_t>(mb * 1e6);
    while (r.w.log().size() < want)
        r.w.log().append_values(values.data(), values.size());
    // The box catches up with the log, as it would have while the values came in.
    r.w.receive().sync_now();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents();
    r.answer = QString::fromLocal8Bit(path);
    const double seconds = r.run("save_file");
    const auto bytes = static_cast<double>(QFileInfo(r.answer).size());
    if (!r.messages.isEmpty() || bytes < static_cast<double>(r.w.log().size())) {
        std::fprintf(stderr, "file: the save went wrong: %s\n", qPrintable(r.messages.join(u'\n')));
        return 1;
    }
    r.report("file_save", bytes, seconds);
    return 0;
}

int junk(const char* path, double mb)
{
    {
        QFile f(QString::fromLocal8Bit(path));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(static_cast<qint64>(mb * 1e6)))
            return 1;
    }
    window_run r;
    r.answer = QString::fromLocal8Bit(path);
    const double seconds = r.run("open_file");
    if (r.messages.size() != 1) {
        std::fprintf(stderr, "file: a file of zero bytes was not refused\n");
        return 1;
    }
    bench::report("file_junk_refused_ms", seconds * 1e3);
    std::fprintf(stderr, "file: %s\n", qPrintable(r.messages.value(0)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4)
        return make(argv[2], std::atof(argv[3]));
    QApplication app(argc, argv);
    if (mode == "load" && argc == 3)
        return load(argv[2]);
    if (mode == "save" && argc == 4)
        return save(std::atof(argv[2]), argv[3]);
    if (mode == "junk" && argc == 4)
        return junk(argv[2], std::atof(argv[3]));
    std::fprintf(stderr, "usage: bench_file make PATH MB | load PATH | save MB PATH | junk PATH MB\n");
    return 2;
}
