// SPDX-License-Identifier: MIT
// The receive log: the cost of appending values and bringing the text box up to date the way
// the window does it (a receive event's worth of values, one sync, back to the event loop),
// the memory each value takes, clearing a long log, and saving it as a waveform file.

#include "bench_util.h"
#include "log_view.h"
#include "receive_log.h"
#include "wave_file.h"
#include "wave_io.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <vector>

using namespace dso;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    const std::size_t first_mark = std::min<std::size_t>(1'000'000, total);
    constexpr std::size_t batch = 500;

    // Values made before the baseline, so their memory is not counted.
    std::vector<std::uint8_t> values(1 << 20);
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    for (auto& v : values) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = static_cast<std::uint8_t>(x >> 32);
    }

    receive_log log;
    QWidget host;
    host.resize(200, 160);
    auto* view = new log_view(log, &host);
    view->setGeometry(8, 8, 2295 / 15, 1590 / 15);  // the window's receive box
    host.show();
    QApplication::processEvents();

    const std::int64_t rss0 = bench::rss_bytes();
    const std::int64_t t0 = bench::mono_ns();
    std::int64_t t_first = 0, rss_first = 0;
    std::size_t done = 0;
    std::int64_t longest = 0, longest_at = 0;  // the slowest batch, and the log's size then
    while (done < total) {
        const std::int64_t b0 = bench::mono_ns();
        const std::size_t n = std::min(batch, total - done);
        for (std::size_t i = 0; i < n; ++i)
            log.append_value(values[(done + i) & (values.size() - 1)]);
        done += n;
        view->sync();
        QApplication::processEvents();  // the window returns to its event loop after each receive event
        if (const std::int64_t b = bench::mono_ns() - b0; b > longest) {
            longest = b;
            longest_at = static_cast<std::int64_t>(log.text().size());
        }
        if (done == first_mark) {
            t_first = bench::mono_ns();
            rss_first = bench::rss_bytes();
        }
    }
    const std::int64_t t1 = bench::mono_ns();
    const std::int64_t rss1 = bench::rss_bytes();

    bench::report("log_append_us_1e6", static_cast<double>(t_first - t0) * 1e-3 / static_cast<double>(first_mark));
    bench::report("log_bytes_per_value_1e6", static_cast<double>(rss_first - rss0) / static_cast<double>(first_mark));
    bench::report("log_append_us_1e7", static_cast<double>(t1 - t0) * 1e-3 / static_cast<double>(total));
    bench::report("log_bytes_per_value_1e7", static_cast<double>(rss1 - rss0) / static_cast<double>(total));
    bench::report("log_batch_max_ms", static_cast<double>(longest) * 1e-6);
    std::fprintf(stderr, "log: slowest batch %.2f ms, with %lld bytes of log\n", static_cast<double>(longest) * 1e-6,
                 static_cast<long long>(longest_at));
    std::fprintf(stderr, "log: %zu values, %zu bytes of text, view shows [%zu, %zu)\n", total, log.text().size(),
                 view->shown_begin(), view->shown_end());

    // Saving the whole recording: the file image, then the file written and synced.
    scope_state s{};
    s.signal_freq = 1234;
    s.signal_unit = "KHz";
    s.sample_freq = 50;
    s.sample_unit = "Hz";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wave.txt"));
    for (int r = 0; r < 3; ++r) {
        const std::int64_t a = bench::mono_ns();
        const std::string bytes = wave_file_bytes(s, log);
        const std::int64_t b = bench::mono_ns();
        QString error;
        if (!save_wave_file(path, bytes, error)) {
            std::fprintf(stderr, "log: save failed: %s\n", qPrintable(error));
            return 1;
        }
        const std::int64_t c = bench::mono_ns();
        bench::report("save_mb_s", static_cast<double>(bytes.size()) / (static_cast<double>(c - a) * 1e-9) / 1e6);
        std::fprintf(stderr, "log: save of %zu bytes: image %.1f ms, write %.1f ms\n", bytes.size(),
                     static_cast<double>(b - a) * 1e-6, static_cast<double>(c - b) * 1e-6);
    }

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
            for (std::size_t i = 0; i < batch; ++i)
                log.append_value(values[i]);
            view->sync();
            QApplication::processEvents();
            log.clear();
            view->sync();
            QApplication::processEvents();
        }
        const std::int64_t b = bench::mono_ns();
        bench::report("log_clear_cycle_us", static_cast<double>(b - a) * 1e-3 / cycles);
    }
    if (view->toPlainText() != QStringLiteral(" ")) {
        std::fprintf(stderr, "log: the box does not show the cleared log\n");
        return 1;
    }
    return 0;
}
