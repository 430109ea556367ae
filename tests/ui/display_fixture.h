// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "frame_receiver.h"
#include "receive_log.h"
#include "view_controls.h"

#include "plain_plot.h"
#include "plot_render.h"
#include "plot_surface.h"
#include "scope_state.h"
#include "wave_drawing.h"

namespace dso::test {

// What the program's start-up gives the record and the plot, by the calls the window makes.
inline void start_up(scope_state& s, plot_surface& surface)
{
    set_start_values(s);
    s.trace_end = 0;
    park_cross_hair(surface);
    set_start_view(surface);
}

// Deterministic noise over the whole value range.
inline void noisy(scope_state& s, unsigned seed = 1)
{
    unsigned v = seed;
    for (float& x : s.sample_buf) {
        v = v * 1103515245u + 12345u;
        x = float((v >> 16) % 256u);
    }
}

// The spikes of a file whose samples are 5 but for 1E+20 at 20 and -1E+20 at 41, 47 in all; at
// zoom 10 each spike shows as two near-vertical lines through the plot, from the samples
// beside it: up at x 190 and 210 (columns 126 and 139 of the plot's 533), down at 400 and
// 420 (columns 266 and 279); the 5 beside them is row 138.
inline void spikes(scope_state& s)
{
    s.zoom = 10;
    s.sample_buf.fill(5.0f);
    s.sample_buf[20] = 1e20f;
    s.sample_buf[41] = -1e20f;
    s.trace_end = 45;
}
inline constexpr int spike_columns_up[2] = {126, 139};
inline constexpr int spike_columns_down[2] = {266, 279};
inline constexpr int spike_foot_row = 138;

inline QRgb rgb_at(const QImage& img, int x, int y)
{
    return img.pixel(x, y) & 0xffffffu;
}

// The plot's colours, as rgb_at() gives them.
constexpr QRgb black = 0x000000;
constexpr QRgb grid = 0x006400;  // RGB(0,100,0)
constexpr QRgb zero = 0x64e600;  // RGB(100,230,0)
constexpr QRgb white = 0xffffff;

// How many pixels of the picture have colour c.
inline int count_rgb(const QImage& img, QRgb c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += rgb_at(img, x, y) == c ? 1 : 0;
    return n;
}

// Where the plot of spikes() misses a pixel of its four lines (their rows between the top or
// bottom edge and the foot, the plot's outermost rows left out); empty when it misses none.
inline QString spike_gaps(const QImage& img)
{
    for (int x : spike_columns_up)
        for (int y = 1; y < spike_foot_row; ++y)
            if (rgb_at(img, x, y) != white)
                return QStringLiteral("the line up has a gap at %1,%2").arg(x).arg(y);
    for (int x : spike_columns_down)
        for (int y = spike_foot_row + 1; y < img.height() - 1; ++y)
            if (rgb_at(img, x, y) != white)
                return QStringLiteral("the line down has a gap at %1,%2").arg(x).arg(y);
    return {};
}

inline QString rgb_text(QRgb c)
{
    return QStringLiteral("RGB(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The fast picture against the plain reference: what differs, as text for a failure message.
inline QString difference_text(const picture_difference& d)
{
    return QStringLiteral("%1 pixels differ, the farthest %2 px from its colour").arg(d.pixels).arg(d.max_distance);
}

// A random run over the plot, each step taken the way the program's handlers take it: samples
// through the recogniser and one redraw for the batch, view commands, clears, loads.
class plot_run {
public:
    plot_run(scope_state& s, plot_surface& surface, unsigned seed) : s_(s), surface_(surface), rng_(seed) {}

    // Steps that need more than the record and the plot (the readout and its pointer), with the
    // share of steps they take.
    void add_step(double weight, std::function<QString(std::mt19937&)> f) { extra_.push_back({weight, std::move(f)}); }

    // One step; returns what it did, for a failure message.
    QString step()
    {
        double total = 10.0;
        for (const auto& e : extra_)
            total += e.weight;
        double pick = std::uniform_real_distribution<double>(0.0, total)(rng_);
        for (const auto& e : extra_) {
            if (pick < e.weight)
                return e.f(rng_);
            pick -= e.weight;
        }
        if (pick < 5.5)
            return samples(1 + int(rng_() % 240));
        if (pick < 8.5)
            return view();
        if (pick < 9.3)
            return clear();
        return load();
    }

    QString samples(int n)
    {
        std::vector<std::uint8_t> bytes;
        const int frames = (n + 3) / 4;
        for (int f = 0; f < frames; ++f) {
            const std::uint8_t head[] = {0x24, 0x43, 0x02, 12, 34, 20, 0, 50, 26};
            bytes.insert(bytes.end(), head, head + sizeof head);
            for (int k = 0; k < 4; ++k)
                bytes.push_back(std::uint8_t(rng_() & 0xff));
        }
        if (receive_bytes(s_, log_, bytes.data(), bytes.size()) > 0)
            redraw(surface_, s_);
        return QStringLiteral("%1 samples, write_pos %2").arg(frames * 4).arg(s_.write_pos);
    }

    QString view()
    {
        static const view_command all[] = {
            view_command::zoom_out, view_command::zoom_in,   view_command::reset,
            view_command::move_left, view_command::move_right, view_command::enlarge,
            view_command::move_up,  view_command::move_down, view_command::shorten,
        };
        const view_command c = all[rng_() % 9];
        run_view_command(c, s_, surface_);
        return QStringLiteral("view command %1, zoom %2").arg(int(c)).arg(s_.zoom);
    }

    QString clear()
    {
        clear_wave(s_, surface_);
        return QStringLiteral("clear_wave");
    }

    // What loading a file does to the plot: every slot and trace_end anew, then a redraw.
    QString load()
    {
        for (float& v : s_.sample_buf)
            v = float(rng_() % 256);
        s_.sample_buf[800] = rng_() % 2 ? s_.sample_buf[800] : 0.0f;
        s_.trace_end = std::int16_t(int(rng_() % 801) - 1);
        s_.write_pos = std::max<int>(s_.trace_end, 0);
        redraw(surface_, s_);
        return QStringLiteral("load, trace_end %1").arg(s_.trace_end);
    }

private:
    struct extra_step {
        double weight;
        std::function<QString(std::mt19937&)> f;
    };
    scope_state& s_;
    plot_surface& surface_;
    receive_log log_;
    std::mt19937 rng_;
    std::vector<extra_step> extra_;
};

} // namespace dso::test
