// SPDX-License-Identifier: MIT
// End to end with the window up: the simulator, a process of its own, writes frames to a
// pseudo-terminal it makes; the window opens the other side with its switch and receives them
// as it would from the instrument. Measured over the run: samples received against samples
// sent, the received log against the log those samples must make, the intervals of the 20 ms
// status tick, the CPU of the whole process and of the window thread, and the rate achieved.
//
//   bench_live paced FRAMES   at the pace of a 115200 baud line
//   bench_live rate FRAMES    at the pace of a 12 Mbaud line, 1.2 MB/s
//   bench_live fast FRAMES    as fast as the pseudo-terminal carries the bytes
//   bench_live idle SECONDS   the window alone, port closed

#include "widget_support.h"
#include "bench_util.h"
#include "frame_generator.h"
#include "log_view.h"
#include "main_frm.h"
#include "plot_surface.h"
#include "serial_control.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <map>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace dso;

namespace {

constexpr std::uint32_t sim_seed = 3;

// The log the simulator's samples must leave: its k-th sample is a pure function of its
// options and k.
std::string expected_log(std::uint64_t frames)
{
    sim::frame_params fp;
    fp.wave = sim::waveform::noise;
    fp.seed = sim_seed;
    fp.record_samples = false;
    sim::frame_generator gen(fp);
    std::string out;
    out.reserve(frames * 4 * 4);
    char buf[4];
    for (std::uint64_t k = 0; k < frames * 4; ++k)
        out.append(buf, receive_log::value_text(gen.sample_at(k), buf));
    return out;
}

QString sim_path(const char* given)
{
    if (given)
        return QString::fromLocal8Bit(given);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/dso/tools/dso-sim/dso-sim");
}

// Counts paint events: of the plot, and of every widget of the window.
class paint_counter : public QObject {
public:
    QObject* plot = nullptr;
    std::uint64_t plot_paints = 0;
    std::uint64_t all_paints = 0;
    std::map<QObject*, std::uint64_t> by_widget;
    bool on = false;

    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (on && e->type() == QEvent::Paint) {
            ++all_paints;
            ++by_widget[obj];
            if (obj == plot)
                ++plot_paints;
        }
        return false;
    }
};

// CPU seconds of every thread of this process so far, by thread name.
std::vector<std::pair<std::string, double>> thread_cpu()
{
    std::vector<std::pair<std::string, double>> out;
    const long hz = ::sysconf(_SC_CLK_TCK);
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // After the name: state is field 0, utime field 11, stime field 12.
        const double ticks = fields[11].toDouble() + fields[12].toDouble();
        out.emplace_back(stat.mid(open + 1, close - open - 1).toStdString(), ticks / static_cast<double>(hz));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "paced" && mode != "fast" && mode != "idle" && mode != "rate")) {
        std::fprintf(stderr, "usage: bench_live paced|fast|rate FRAMES [DSO_SIM] | idle SECONDS\n");
        return 2;
    }
    const bool fast = mode == "fast";
    const std::uint64_t frames = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t samples = frames * 4;
    const std::string prefix = mode + "_";
    auto key = [&](const char* k) { return prefix + k; };

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList messages;
    const answering_dialogs answers({.message = [&](const message_request& m) { messages << m.text; }});

    main_frm w;
    w.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    if (mode == "idle") {
        // The window alone, port closed: what the status tick and its repaints cost.
        std::vector<std::int64_t> idle_ticks;
        QObject::connect(&w.squ_timer(), &QTimer::timeout, &app, [&] { idle_ticks.push_back(bench::mono_ns()); });
        const std::int64_t c0 = bench::process_cpu_ns(), t0 = bench::mono_ns();
        QTimer::singleShot(static_cast<int>(frames * 1000), &app, [] { QCoreApplication::quit(); });
        QApplication::exec();
        const std::int64_t c1 = bench::process_cpu_ns(), t1 = bench::mono_ns();
        bench::report("idle_cpu_pct", static_cast<double>(c1 - c0) / static_cast<double>(t1 - t0) * 100.0);
        std::fprintf(stderr, "live idle: %zu ticks in %.2f s\n", idle_ticks.size(), static_cast<double>(t1 - t0) * 1e-9);
        return 0;
    }

    const std::string want_log = expected_log(frames);

    // The instrument.
    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.setReadChannel(QProcess::StandardOutput);
    QStringList args{QStringLiteral("--wave"), QStringLiteral("noise"), QStringLiteral("--seed"),
                     QString::number(sim_seed), QStringLiteral("--frames"), QString::number(frames),
                     QStringLiteral("--hold"), QStringLiteral("600")};
    // rate: the pace of a 12 Mbaud line, 1.2 MB/s.
    if (fast)
        args << QStringLiteral("--fast");
    else
        args << QStringLiteral("--baud") << QString::fromLatin1(mode == "rate" ? "12000000" : "115200");
    sim.start(sim_path(argc > 3 ? argv[3] : nullptr), args);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000) || !sim.canReadLine()) {
        std::fprintf(stderr, "live: the simulator did not start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();

    paint_counter paints;
    paints.plot = &w.wave_pic();
    app.installEventFilter(&paints);
    std::uint64_t receive_events = 0;

    // What the run is measured by.
    std::vector<std::int64_t> ticks;
    ticks.reserve(1 << 16);
    std::vector<std::int64_t> box_updates;  // ticks at which the text box had moved on
    box_updates.reserve(1 << 16);
    std::size_t last_shown = 0;
    bool measuring = false;
    std::int64_t t_open = 0, t_done = 0;
    std::int64_t cpu0 = 0, cpu1 = 0, gui0 = 0, gui1 = 0;

    QObject::connect(&w.squ_timer(), &QTimer::timeout, &app, [&] {
        if (!measuring)
            return;
        const std::int64_t now = bench::mono_ns();
        ticks.push_back(now);
        if (w.receive().shown_end() != last_shown) {
            last_shown = w.receive().shown_end();
            box_updates.push_back(now);
        }
    });
    std::vector<std::pair<std::string, double>> threads_at_end;
    auto finish = [&] {
        measuring = false;
        paints.on = false;
        t_done = bench::mono_ns();
        cpu1 = bench::process_cpu_ns();
        gui1 = bench::thread_cpu_ns();
        threads_at_end = thread_cpu();
        QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
    };
    // Connected after the window's own handler, so this sees the state that event left.
    QObject::connect(&w.comm(), &serial_control::bytes_waiting, &app, [&] {
        if (!measuring)
            return;
        ++receive_events;
        if (static_cast<std::uint64_t>(w.state().rece_count) >= samples)
            finish();
    });

    cpu0 = bench::process_cpu_ns();
    gui0 = bench::thread_cpu_ns();
    t_open = bench::mono_ns();
    measuring = true;
    paints.on = true;
    ticks.push_back(t_open);
    w.comm().set_device(device);
    w.open_comm_click();
    if (!w.comm().is_open()) {
        std::fprintf(stderr, "live: the port did not open: %s\n", qPrintable(messages.join(u'\n')));
        return 1;
    }
    // A run that stalls is cut off: what was lost then shows in the counts.
    const double line_secs = static_cast<double>(frames * 13) / (mode == "rate" ? 1.2e6 : 11520.0);
    const int limit_ms = fast ? 300'000 : static_cast<int>(line_secs * 1000) + 30'000;
    QTimer::singleShot(limit_ms, &app, [&] {
        if (measuring) {
            std::fprintf(stderr, "live: cut off after %d ms\n", limit_ms);
            finish();
        }
    });
    QApplication::exec();

    w.open_comm_click();  // off, before the simulator hangs up the line
    sim.terminate();
    sim.waitForFinished(5000);
    std::fprintf(stderr, "%s", sim.readAllStandardError().constData());

    const auto received = static_cast<std::uint64_t>(w.state().rece_count);
    const bool log_ok = w.log().text() == want_log;
    w.receive().sync_now();
    QString shown = w.receive().toPlainText();
    shown.remove(QChar(u'\n'));
    const bool box_ok = shown.toStdString() == w.log().text().substr(w.receive().shown_begin());

    std::vector<double> late_ms;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        late_ms.push_back(static_cast<double>(ticks[i] - ticks[i - 1]) * 1e-6 - 20.0);
    double longest_box_gap_ms = 0;
    for (std::size_t i = 1; i < box_updates.size(); ++i)
        longest_box_gap_ms = std::max(longest_box_gap_ms, static_cast<double>(box_updates[i] - box_updates[i - 1]) * 1e-6);

    const double wall = static_cast<double>(t_done - t_open) * 1e-9;
    const double lost = static_cast<double>(samples) - static_cast<double>(received);
    std::fprintf(stderr,
                 "live %s: %llu frames, %llu samples sent, %llu received, log %s, box %s, %zu ticks, %zu box "
                 "updates, %.2f s, %s\n",
                 argv[1], static_cast<unsigned long long>(frames), static_cast<unsigned long long>(samples),
                 static_cast<unsigned long long>(received), log_ok ? "equal" : "DIFFERENT",
                 box_ok ? "equal" : "DIFFERENT", ticks.size(), box_updates.size(), wall,
                 messages.isEmpty() ? "no messages" : qPrintable(messages.join(u'\n')));

    for (const auto& [name, secs] : threads_at_end)
        if (secs > 0)
            std::fprintf(stderr, "live %s: thread %-16s %.2f s CPU (from start)\n", argv[1], name.c_str(), secs);
    std::fprintf(stderr, "live %s: per second: %.0f receive events, %.1f plot paints, %.1f widget paints\n", argv[1],
                 static_cast<double>(receive_events) / wall, static_cast<double>(paints.plot_paints) / wall,
                 static_cast<double>(paints.all_paints) / wall);
    std::vector<std::pair<std::uint64_t, std::string>> busiest;
    for (const auto& [obj, n] : paints.by_widget)
        busiest.emplace_back(n, obj->metaObject()->className() + std::string(" ") + obj->objectName().toStdString());
    std::sort(busiest.rbegin(), busiest.rend());
    for (std::size_t i = 0; i < busiest.size() && i < 8; ++i)
        std::fprintf(stderr, "live %s:   %.1f paints/s of %s\n", argv[1], static_cast<double>(busiest[i].first) / wall,
                     busiest[i].second.c_str());

    // Lost counts a sample that is missing or a log that differs in any way.
    bench::report(key("lost").c_str(), lost + (log_ok ? 0.0 : 1.0) + (box_ok ? 0.0 : 1.0));
    bench::report(key("tick_late_p99_ms").c_str(), bench::quantile(late_ms, 0.99));
    bench::report(key("tick_late_max_ms").c_str(), bench::quantile(late_ms, 1.0));
    bench::report(key("cpu_pct").c_str(), static_cast<double>(cpu1 - cpu0) * 1e-9 / wall * 100.0);
    bench::report(key("gui_cpu_pct").c_str(), static_cast<double>(gui1 - gui0) * 1e-9 / wall * 100.0);
    bench::report(key("bytes_per_s").c_str(), static_cast<double>(frames * 13) / wall / 1e6);
    bench::report(key("box_gap_ms").c_str(), longest_box_gap_ms);
    return 0;
}
