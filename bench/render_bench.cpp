// SPDX-License-Identifier: MIT
// The plot's picture at zoom 1 in the start-up window (grid step 20, all 800 segments of noisy
// data), in an image the size of the plot, at device pixel ratio 1 and 2:
//   - whole: the picture made afresh over the kept grid image, as after a view command;
//   - strip: 59 new samples over the picture before, what a 115200 baud line brings in one
//     display frame at 60 Hz, redrawn in the columns they lie in;
//   - strip_cold: the same with the caches emptied before each picture, as the rest of the
//     program and the other processes of the machine leave them between two display frames;
//   - plain: the tests' reference, every line through QPainter (tests/support/plain_plot.h);
//   - and how the fast picture differs from the reference: the pixels whose colour differs,
//     their share of the reference's trace pixels, and the largest distance of a differing
//     pixel from where the other picture has its line.

#include "bench_util.h"
#include "plain_plot.h"
#include "plot_render.h"

#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <algorithm>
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

int trace_pixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xffffffu) == trace_rgb ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    std::printf("info qt %s\n", qVersion());

    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 40.0f);
    auto sample = [&] { return std::clamp(128.0f + noise(rng), 0.0f, 255.0f); };
    sample_array samples{};
    for (int i = 0; i < sweep_len; ++i)
        samples[static_cast<std::size_t>(i)] = sample();

    // Larger than the machine's last-level cache.
    std::vector<std::uint32_t> flush(std::size_t(64) << 20 >> 2);

    plot_picture pic;
    picture_wave_back(pic, 0x000000, grid_step(1), startup_window);
    picture_draw_trace(pic, sweep_len - 1, 1, samples, startup_window);

    for (const qreal dpr : {1.0, 2.0}) {
        const std::string tag = dpr == 1.0 ? "dpr1" : "dpr2";

        plot_renderer whole;
        QImage img;
        for (double us : per_call_us([&] { whole.render_full(img, pic, plot_size, dpr); }, 2000, runs))
            bench::report(("render_fast_" + tag + "_us").c_str(), us);
        if (whole.grid_renders() != 1)
            std::fprintf(stderr, "render: the grid was drawn %llu times\n",
                         static_cast<unsigned long long>(whole.grid_renders()));

        // A redraw per frame with the next 59 samples, the write position sweeping on; each
        // picture makes the columns that changed, as a paint of the plot asks for them.
        plot_renderer kept;
        plot_picture moving = pic;
        const QSize device = plot_size * dpr;
        int write_pos = 0;
        std::uint64_t columns = 0, pictures = 0;
        auto next_frame = [&] {
            const plot_picture before = moving;
            for (int k = 0; k < 59; ++k) {
                moving.samples[static_cast<std::size_t>(write_pos)] = sample();
                write_pos = (write_pos + 1) % sweep_len;
            }
            picture_wave_back(moving, 0x000000, grid_step(1), startup_window);
            picture_draw_trace(moving, sweep_len - 1, 1, moving.samples, startup_window);
            for (const column_span& c : changed_columns(before, moving, device.width(), device.height())) {
                const QImage& part =
                    kept.render_area(moving, plot_size, dpr, QRect(c.first, 0, c.last - c.first + 1, device.height()));
                bench::keep(part.constBits());
                columns += std::uint64_t(c.last - c.first + 1);
            }
            ++pictures;
        };
        for (double us : per_call_us(next_frame, 2000, runs))
            bench::report(("render_strip_" + tag + "_us").c_str(), us);
        for (int r = 0; r < runs; ++r) {
            std::int64_t ns = 0;
            constexpr int calls = 300;
            for (int i = 0; i < calls; ++i) {
                for (std::size_t k = 0; k < flush.size(); k += 16)
                    flush[k] += 1;
                const std::int64_t t0 = bench::mono_ns();
                next_frame();
                ns += bench::mono_ns() - t0;
            }
            bench::report(("render_strip_cold_" + tag + "_us").c_str(), double(ns) * 1e-3 / calls);
        }
        std::fprintf(stderr, "render %s: a strip picture redraws %.1f columns of %d on average\n",
                     tag.c_str(), double(columns) / double(pictures), int(plot_size.width() * dpr));

        QImage plain;
        for (double us : per_call_us([&] { plain = test::plain_plot(pic, plot_size, dpr); }, 200, runs))
            bench::report(("render_plain_" + tag + "_us").c_str(), us);

        const test::picture_difference d = test::compare_pictures(img, plain);
        const int trace = trace_pixels(plain);
        bench::report(("render_diff_pixels_" + tag).c_str(), d.pixels);
        bench::report(("render_diff_share_" + tag + "_pct").c_str(), 100.0 * d.pixels / std::max(trace, 1));
        bench::report(("render_diff_max_px_" + tag).c_str(), d.max_distance);
        bench::keep(img.constBits());
        bench::keep(plain.constBits());
        bench::keep(flush.data());
    }
    return 0;
}
