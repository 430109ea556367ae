// SPDX-License-Identifier: MIT
// The receive log, three ways:
//
//   bench_log append [VALUES]   the store alone: append_values in the recogniser's batches
//                               (and append_value one by one) up to VALUES (10^8), cost per
//                               value at 10^7 and at VALUES, the slowest batch, memory per byte
//   bench_log grow [VALUES]     the real window receiving through a pseudo-terminal, the log
//                               growing unpaced from empty to VALUES values (10^8): the
//                               longest status tick gap beyond its 20 ms, the peak resident
//                               memory against the log's size; then the save of that log
//   bench_log jump [MB]         a log of MB megabytes (1024) in the box: indexing it, and
//                               jumps to random places and its ends, each until painted
//   bench_log box [VALUES]      a log and its box in a shown widget, values appended 500 at a
//                               time with a sync and a turn of the event loop after each, as
//                               after a receive event (10^7); the box's update cost, clears,
//                               and a save (a bare number means this mode)
//
// The window runs on whatever platform QT_QPA_PLATFORM names; run it in a real X server to
// measure what a user sees (see BENCHMARKS.md).

#include "bench_util.h"
#include "file_io.h"
#include "frame_generator.h"
#include "log_view.h"
#include "main_frm.h"
#include "pty_pair.h"
#include "receive_log.h"
#include "serial_control.h"
#include "wave_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace dso;

namespace {

std::vector<std::uint8_t> random_values(std::size_t n)
{
    std::vector<std::uint8_t> values(n);
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    for (auto& v : values) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = static_cast<std::uint8_t>(x >> 32);
    }
    return values;
}

std::int64_t peak_rss_bytes()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    std::int64_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::strtoll(line + 6, nullptr, 10);
    std::fclose(f);
    return kb * 1024;
}

// Saves the log as the save command does once the dialog has closed: the head and the log's
// snapshot, streamed into a temporary file, synced and renamed; MB/s of the file.
double time_save(const scope_state& s, const receive_log& log, int runs)
{
    struct no_cancel : job_control {
        bool step(std::uint64_t, std::uint64_t) override { return true; }
    } job;
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("wave.txt"))).toStdString();
    std::vector<double> rates;
    for (int r = 0; r < runs; ++r) {
        const std::int64_t a = bench::mono_ns();
        const std::string head = wave_file_head(s);
        const log_snapshot text = log.snapshot();
        const std::int64_t b = bench::mono_ns();
        if (const file_error e = save_wave_file(path, head, text, job)) {
            std::fprintf(stderr, "log: save failed: fault %d, errno %d\n", static_cast<int>(e.fault), e.sys_errno);
            return 0;
        }
        const std::int64_t c = bench::mono_ns();
        const auto bytes = static_cast<double>(head.size() + text.size() + wave_file_tail.size());
        rates.push_back(bytes / (static_cast<double>(c - a) * 1e-9) / 1e6);
        std::fprintf(stderr, "log: save of %.0f bytes: snapshot %.1f ms, write %.1f ms, peak RSS %.0f MB\n", bytes,
                     static_cast<double>(b - a) * 1e-6, static_cast<double>(c - b) * 1e-6,
                     static_cast<double>(peak_rss_bytes()) / 1e6);
    }
    return bench::median(rates);
}

// A snapshot's pieces written to a new file and synced, as a save on a thread of its own
// would; MB/s of the file.
double time_stream(const receive_log& log, int runs)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("stream.txt")).toLocal8Bit();
    std::vector<double> rates;
    for (int r = 0; r < runs; ++r) {
        const std::int64_t a = bench::mono_ns();
        const log_snapshot snap = log.snapshot();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return 0;
        bool good = true;
        snap.for_each_piece([&](std::string_view p) {
            while (!p.empty() && good) {
                const ssize_t w = ::write(fd, p.data(), p.size());
                good = w > 0;
                if (good)
                    p.remove_prefix(static_cast<std::size_t>(w));
            }
            return good;
        });
        good = ::fsync(fd) == 0 && good;
        ::close(fd);
        if (!good)
            return 0;
        rates.push_back(static_cast<double>(snap.size()) / (static_cast<double>(bench::mono_ns() - a) * 1e-9) / 1e6);
    }
    return bench::median(rates);
}

scope_state save_state()
{
    scope_state s{};
    s.signal_freq = 1234;
    s.signal_unit = "KHz";
    s.sample_freq = 50;
    s.sample_unit = "Hz";
    return s;
}

int run_append(std::uint64_t total)
{
    const std::vector<std::uint8_t> values = random_values(1 << 20);
    constexpr std::size_t batch = 4092;  // what receive_bytes hands over at most
    const std::uint64_t mark = std::min<std::uint64_t>(10'000'000, total);

    for (const bool one_by_one : {false, true}) {
        receive_log log;
        const std::int64_t rss0 = bench::rss_bytes();
        const std::int64_t t0 = bench::mono_ns();
        std::int64_t t_mark = 0, longest = 0;
        std::uint64_t done = 0, at_mark = 0;
        const std::uint64_t upto = one_by_one ? mark : total;
        while (done < upto) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(batch, upto - done));
            const std::uint8_t* v = values.data() + (done & (values.size() - 1) & ~std::uint64_t{4095});
            const std::int64_t b0 = bench::mono_ns();
            if (one_by_one)
                for (std::size_t i = 0; i < n; ++i)
                    log.append_value(v[i]);
            else
                log.append_values(v, n);
            longest = std::max(longest, bench::mono_ns() - b0);
            done += n;
            if (done >= mark && t_mark == 0) {
                t_mark = bench::mono_ns();
                at_mark = done;
            }
        }
        const std::int64_t t1 = bench::mono_ns();
        const std::int64_t rss1 = bench::rss_bytes();
        bench::keep(log.size());
        if (one_by_one) {
            bench::report("log_append_one_us_1e7", static_cast<double>(t1 - t0) * 1e-3 / static_cast<double>(upto));
            continue;
        }
        bench::report("log_append_us_1e7", static_cast<double>(t_mark - t0) * 1e-3 / static_cast<double>(at_mark));
        bench::report("log_append_us_1e8", static_cast<double>(t1 - t0) * 1e-3 / static_cast<double>(total));
        bench::report("log_append_batch_max_ms", static_cast<double>(longest) * 1e-6);
        bench::report("log_rss_per_byte_1e8", static_cast<double>(rss1 - rss0) / static_cast<double>(log.size()));
        std::fprintf(stderr, "log: %llu values, %zu bytes of text, %zu bytes of chunks, RSS +%.1f MB\n",
                     static_cast<unsigned long long>(total), log.size(), log.memory_bytes(),
                     static_cast<double>(rss1 - rss0) / 1e6);
    }
    return 0;
}

// The instrument: frames of noise into the master as fast as the line takes them, in 64 KB
// writes, but never more than `ahead` bytes before what the window has counted, so the serial
// control's input buffer (which grows as needed) does not stand in for the log's memory.
class instrument {
public:
    instrument(int fd, std::uint64_t frames, const std::atomic<std::uint64_t>& counted)
        : fd_(fd), frames_(frames), counted_(counted), thread_([this] { run(); })
    {
    }
    ~instrument()
    {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t written() const { return written_; }

private:
    void run()
    {
        sim::frame_params p;
        p.wave = sim::waveform::noise;
        p.record_samples = false;
        sim::frame_generator gen(p);
        constexpr std::size_t frames_per_write = 65536 / sim::frame_size;
        constexpr std::uint64_t ahead = 8u << 20;
        std::vector<std::uint8_t> block;
        block.reserve(frames_per_write * sim::frame_size);
        std::uint64_t made = 0;
        while (!stop_ && made < frames_) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames_per_write, frames_ - made));
            block.clear();
            gen.append_frames(block, n);
            made += n;
            std::size_t at = 0;
            while (at < block.size() && !stop_) {
                if (written_ > counted_.load() * sim::frame_size / 4 + ahead) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                const ssize_t w = ::write(fd_, block.data() + at, block.size() - at);
                if (w > 0) {
                    at += static_cast<std::size_t>(w);
                    written_ += static_cast<std::uint64_t>(w);
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    return;
                } else {
                    pollfd pfd{fd_, POLLOUT, 0};
                    ::poll(&pfd, 1, 5);
                }
            }
        }
    }

    int fd_;
    std::uint64_t frames_;
    const std::atomic<std::uint64_t>& counted_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

int run_grow(int argc, char** argv, std::uint64_t values)
{
    QApplication app(argc, argv);
    main_frm w;
    w.show();
    sim::pty_pair line;
    w.comm().set_device(QString::fromStdString(line.slave_path()));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    w.open_comm_click();
    if (!w.comm().is_open()) {
        std::fprintf(stderr, "log: the port did not open\n");
        return 1;
    }
    QApplication::processEvents();
    const std::int64_t rss_start = bench::rss_bytes();

    std::atomic<std::uint64_t> counted{0};
    std::vector<std::int64_t> ticks;
    ticks.reserve(1 << 20);
    std::int64_t rss_peak = rss_start;
    std::int64_t worst_at_log = 0;
    std::int64_t worst_gap = 0;
    QObject::connect(&w.squ_timer(), &QTimer::timeout, &w, [&] {
        const std::int64_t now = bench::mono_ns();
        if (!ticks.empty() && now - ticks.back() > worst_gap) {
            worst_gap = now - ticks.back();
            worst_at_log = static_cast<std::int64_t>(w.log().size());
        }
        ticks.push_back(now);
        counted = static_cast<std::uint64_t>(w.state().rece_count);
        rss_peak = std::max(rss_peak, bench::rss_bytes());
        if (static_cast<std::uint64_t>(w.state().rece_count) >= values)
            QApplication::quit();
    });

    const std::int64_t t0 = bench::mono_ns();
    {
        instrument inst(line.master(), (values + 3) / 4, counted);
        QApplication::exec();
    }
    const std::int64_t t1 = bench::mono_ns();
    w.open_comm_click();
    rss_peak = std::max(rss_peak, bench::rss_bytes());

    double late_max = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        late_max = std::max(late_max, static_cast<double>(ticks[i] - ticks[i - 1]) * 1e-6 - 20.0);
    const double log_bytes = static_cast<double>(w.log().size());
    bench::report("grow_tick_late_max_ms", late_max);
    bench::report("grow_rss_per_log_byte", static_cast<double>(rss_peak - rss_start) / log_bytes);
    bench::report("grow_mb_s", static_cast<double>(w.state().rece_count) * 13.0 / 4.0 / (static_cast<double>(t1 - t0) * 1e-9) / 1e6);
    std::fprintf(stderr,
                 "log: %d values, %.0f MB of log in %.1f s; RSS %.0f MB at the start, peak %.0f MB; longest tick "
                 "gap %.1f ms with %.0f MB of log; %zu ticks; platform %s\n",
                 w.state().rece_count, log_bytes / 1e6, static_cast<double>(t1 - t0) * 1e-9,
                 static_cast<double>(rss_start) / 1e6, static_cast<double>(rss_peak) / 1e6,
                 static_cast<double>(worst_gap) * 1e-6, static_cast<double>(worst_at_log) / 1e6, ticks.size(),
                 qPrintable(QGuiApplication::platformName()));

    // The save as it stands, of the whole log; then the log's own pieces of a snapshot
    // written straight to a file, the most a save streaming from it can reach.
    bench::report("save_mb_s_1e8", time_save(w.state(), w.log(), 3));
    bench::report("save_stream_mb_s_1e8", time_stream(w.log(), 3));

    const std::int64_t c0 = bench::mono_ns();
    w.clear_log();
    QApplication::processEvents();
    bench::report("grow_clear_ms", static_cast<double>(bench::mono_ns() - c0) * 1e-6);
    return 0;
}

// One update of the box every 100 ms, as the window makes at most, with the values a line
// brings meanwhile: the time of each update and the paint after it.
std::vector<double> box_updates(receive_log& log, log_view& view, const std::vector<std::uint8_t>& values,
                                std::size_t per_update, int updates, std::vector<double>* paint_us = nullptr)
{
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(updates));
    std::size_t at = 0;
    for (int u = 0; u < updates; ++u) {
        for (std::size_t done = 0; done < per_update;) {
            const std::size_t n = std::min<std::size_t>(4092, per_update - done);
            if (at + n > values.size())
                at = 0;
            log.append_values(values.data() + at, n);
            at += n;
            done += n;
        }
        const std::int64_t a = bench::mono_ns();
        view.sync_now();
        const std::int64_t b = bench::mono_ns();
        view.repaint();  // what the event loop does next; painting is part of the cost
        QApplication::processEvents();
        const std::int64_t c = bench::mono_ns();
        us.push_back(static_cast<double>(c - a) * 1e-3);
        if (paint_us)
            paint_us->push_back(static_cast<double>(c - b) * 1e-3);
    }
    return us;
}

int run_box(int argc, char** argv, std::uint64_t total)
{
    QApplication app(argc, argv);
    const std::vector<std::uint8_t> values = random_values(1 << 20);  // made before the baseline

    receive_log log;
    QWidget host;
    host.resize(200, 160);
    auto* view = new log_view(log, &host);
    view->setGeometry(8, 8, 2295 / 15, 1590 / 15);  // the window's receive box
    host.show();
    QApplication::processEvents();

    // 115200 baud: 3,545 values a second, 355 an update; 1.2 MB/s: 36,900 an update.
    std::vector<double> slow_paint;
    const std::vector<double> slow = box_updates(log, *view, values, 355, 3000, &slow_paint);
    const std::vector<double> fast = box_updates(log, *view, values, 36900, 300);
    bench::report("log_box_update_us", bench::median(slow));
    bench::report("log_box_update_p99_us", bench::quantile(slow, 0.99));
    bench::report("log_box_update_fast_us", bench::median(fast));
    bench::report("log_box_update_fast_max_us", bench::quantile(fast, 1.0));
    std::fprintf(stderr, "log: box updates at 115200 baud %.0f us (p99 %.0f, painting %.0f), at 1.2 MB/s %.0f us (max %.0f); "
                 "view's top at %zu, %zu indexed of %zu\n",
                 bench::median(slow), bench::quantile(slow, 0.99), bench::median(slow_paint), bench::median(fast),
                 bench::quantile(fast, 1.0),
                 static_cast<std::size_t>(view->top_byte()), view->lines().indexed_size(), log.size());

    // The log grown on to `total` values with the box behind it, then saved.
    while (log.size() < total * 36 / 10)
        log.append_values(values.data(), 4092);
    while (view->lines().indexed_size() < log.size())
        view->sync_now();
    bench::report("save_mb_s", time_save(save_state(), log, 3));

    // The clear command on a long log, until the box shows it.
    {
        const std::int64_t a = bench::mono_ns();
        log.clear();
        view->sync();
        QApplication::processEvents();
        const std::int64_t b = bench::mono_ns();
        bench::report("log_clear_ms", static_cast<double>(b - a) * 1e-6);
    }
    // Clearing again and again while values keep coming: each clear rebuilds the box.
    {
        const int cycles = 200;
        const std::int64_t a = bench::mono_ns();
        for (int c = 0; c < cycles; ++c) {
            log.append_values(values.data(), 500);
            view->sync();
            QApplication::processEvents();
            log.clear();
            view->sync();
            QApplication::processEvents();
        }
        const std::int64_t b = bench::mono_ns();
        bench::report("log_clear_cycle_us", static_cast<double>(b - a) * 1e-3 / cycles);
    }
    if (view->shown_lines() != QStringList{QStringLiteral(" ")}) {
        std::fprintf(stderr, "log: the box does not show the cleared log\n");
        return 1;
    }
    return 0;
}

// A jump anywhere in a long log: the scroll bar set to a random place, then the box painted
// there, as one display frame would; Ctrl+Home and Ctrl+End the same. Also what indexing the
// whole log costs, once, and the index's memory.
int run_jump(int argc, char** argv, std::uint64_t megabytes)
{
    QApplication app(argc, argv);
    const std::vector<std::uint8_t> values = random_values(1 << 20);
    receive_log log;
    QWidget host;
    host.resize(200, 160);
    auto* view = new log_view(log, &host);
    view->setGeometry(8, 8, 2295 / 15, 1590 / 15);
    host.show();
    QApplication::processEvents();
    const std::uint64_t bytes = megabytes << 20;
    const std::int64_t g0 = bench::mono_ns();
    for (std::size_t at = 0; log.size() < bytes; at = (at + 4092) % (values.size() - 4092)) {
        log.append_values(values.data() + at, 4092);
        if (log.out_of_memory()) {
            std::fprintf(stderr, "log: out of memory at %zu bytes\n", log.size());
            return 1;
        }
    }
    const std::int64_t g1 = bench::mono_ns();
    while (view->lines().indexed_size() < log.size())
        view->sync_now();
    const std::int64_t g2 = bench::mono_ns();
    bench::report("log_index_build_s_per_gb", static_cast<double>(g2 - g1) * 1e-9 / (static_cast<double>(log.size()) / (1 << 30)));
    bench::report("log_index_memory_pct", 100.0 * static_cast<double>(view->lines().memory_bytes()) / static_cast<double>(log.size()));
    std::fprintf(stderr, "log: %zu bytes in %.1f s, indexed in %.2f s, %llu lines, index %zu bytes\n", log.size(),
                 static_cast<double>(g1 - g0) * 1e-9, static_cast<double>(g2 - g1) * 1e-9,
                 static_cast<unsigned long long>(view->lines().line_count()), view->lines().memory_bytes());

    QScrollBar* sb = view->verticalScrollBar();
    std::vector<double> ms;
    std::uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 200; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const int to = static_cast<int>(x % static_cast<std::uint64_t>(sb->maximum() + 1));
        const std::int64_t a = bench::mono_ns();
        sb->setSliderPosition(to);  // what a drag of the slider does
        view->viewport()->repaint();
        const std::int64_t b = bench::mono_ns();
        ms.push_back(static_cast<double>(b - a) * 1e-6);
    }
    auto key = [&](int k) {
        const std::int64_t a = bench::mono_ns();
        QKeyEvent press(QEvent::KeyPress, k, Qt::ControlModifier);
        QApplication::sendEvent(view, &press);
        view->viewport()->repaint();
        return static_cast<double>(bench::mono_ns() - a) * 1e-6;
    };
    const double home = key(Qt::Key_Home);
    const double end = key(Qt::Key_End);
    bench::report("log_jump_1gb_ms", bench::median(ms));
    bench::report("log_jump_1gb_max_ms", bench::quantile(ms, 1.0));
    bench::report("log_ctrl_home_1gb_ms", home);
    bench::report("log_ctrl_end_1gb_ms", end);
    std::fprintf(stderr, "log: jumps in %zu MB: median %.2f ms, max %.2f ms; Ctrl+Home %.2f ms, Ctrl+End %.2f ms\n",
                 log.size() >> 20, bench::median(ms), bench::quantile(ms, 1.0), home, end);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "box";
    const char* count = argc > 2 ? argv[2] : nullptr;
    if (!mode.empty() && mode[0] >= '0' && mode[0] <= '9') {
        count = argv[1];
        mode = "box";
    }
    const std::uint64_t n = count ? std::strtoull(count, nullptr, 10) : 0;
    if (mode == "append")
        return run_append(n ? n : 100'000'000);
    if (mode == "grow")
        return run_grow(argc, argv, n ? n : 100'000'000);
    if (mode == "jump")
        return run_jump(argc, argv, n ? n : 1024);
    if (mode == "box")
        return run_box(argc, argv, n ? n : 10'000'000);
    std::fprintf(stderr, "usage: bench_log append|grow|box [VALUES]\n");
    return 2;
}
