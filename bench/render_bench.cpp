// SPDX-License-Identifier: MIT
// One full redraw of the plot picture at zoom 1: the grid of step 20 and all 800 trace segments
// of noisy data, into an image the size of the plot, at device pixel ratio 1 and 2. The fast
// renderer keeps its grid between calls (the program redraws with the same step and window
// until the view changes), so the grid cache is warm; the plain QPainter drawing is the
// reference.

#include "bench_util.h"
#include "plot_render.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace dso;

namespace {

// The plot box of the window: 8000 x 5000 twips.
const QSize plot_size(8000 / 15, 5000 / 15);

template <class F>
std::vector<double> per_call_us(F&& draw, int calls, int runs)
{
    std::vector<double> out;
    for (int i = 0; i < 20; ++i)  // warm caches, the grid image and the output image
        draw();
    for (int r = 0; r < runs; ++r) {
        const std::int64_t t0 = bench::mono_ns();
        for (int i = 0; i < calls; ++i)
            draw();
        const std::int64_t t1 = bench::mono_ns();
        out.push_back(static_cast<double>(t1 - t0) * 1e-3 / calls);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    std::printf("info qt %s\n", qVersion());

    scope_state s{};
    s.zoom = 1;
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 40.0f);
    for (int i = 0; i < sweep_len; ++i)
        s.sample_buf[static_cast<std::size_t>(i)] = std::clamp(128.0f + noise(rng), 0.0f, 255.0f);

    const plot_window win{0.0f, 300.0f, 800.0f, -600.0f};
    plot_picture pic;
    pic.back = Qt::black;
    pic.grid = true;
    pic.step_x = static_cast<std::int16_t>(s.zoom * 20);
    pic.grid_window = win;
    pic.trace = true;
    pic.trace_end = sweep_len - 1;
    pic.trace_window = win;

    for (const qreal dpr : {1.0, 2.0}) {
        const std::string tag = dpr == 1.0 ? "dpr1" : "dpr2";
        plot_renderer fast;
        QImage img;
        const int fast_calls = 2000;
        for (double us : per_call_us([&] { fast.render(img, pic, s, plot_size, dpr); }, fast_calls, runs))
            bench::report(("render_fast_" + tag + "_us").c_str(), us);
        if (fast.grid_renders() != 1)
            std::fprintf(stderr, "render: the grid was drawn %llu times\n",
                         static_cast<unsigned long long>(fast.grid_renders()));

        QImage plain;
        const int plain_calls = 200;
        for (double us : per_call_us([&] { render_plain(plain, pic, s, plot_size, dpr); }, plain_calls, runs))
            bench::report(("render_plain_" + tag + "_us").c_str(), us);
        bench::keep(img.constBits());
        bench::keep(plain.constBits());
    }
    return 0;
}
