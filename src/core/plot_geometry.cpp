// SPDX-License-Identifier: MIT
#include "plot_geometry.h"

#include <algorithm>
#include <cmath>

namespace dso {

namespace {

constexpr double far_px = 1.0e6;

// The segments' ends as the trace draws them, in plot units of x only: the columns a segment
// can light do not depend on the samples.
double segment_x(std::int16_t zoom, int k)
{
    // Rounded through float just as trace_segment does, so the columns computed here belong to the
    // x values really drawn.
    return double(float(std::int32_t(zoom) * k));
}

// Walks the segments in order and joins each only with the run added last. Overlaps with older
// runs stay in the list until changed_columns sorts and merges it. A last below first adds
// nothing.
void add_columns(std::vector<column_span>& out, const plot_picture& p, int first, int last,
                 const axis_map& x, int width_px)
{
    for (int i = first; i <= last; ++i) {
        const column_span c = segment_columns(x, p.zoom, i, width_px);
        if (c.first > c.last)
            continue;
        // The 1 on either side also joins runs that merely touch. Both ends are tested and widened
        // because a window of negative width makes successive segments move left.
        if (!out.empty() && c.first <= out.back().last + 1 && c.last >= out.back().first - 1) {
            out.back().first = std::min(out.back().first, c.first);
            out.back().last = std::max(out.back().last, c.last);
        } else {
            out.push_back(c);
        }
    }
}

// zoom x sample as a rounded float product, or the exact product where that overflows.
double trace_y(std::int16_t zoom, float sample)
{
    const float y = float(zoom) * sample;
    return std::isinf(y) && std::isfinite(sample) ? double(zoom) * double(sample) : double(y);
}

// Reaches beyond this many pixels are cut before a line is drawn (see device_line).
constexpr double coord_limit = 1.0e6;
// Lines whose box lies this far outside the surface cannot light a pixel.
constexpr double reject_margin = 4.0;

// One edge of clip_line: keeps the part of the line where the coordinate a (x or y, with b
// the other one) is at least lo (sign 1) or at most lo (sign -1).
bool clip_edge(double& a1, double& b1, double& a2, double& b2, double edge, double sign)
{
    const bool in1 = sign * (a1 - edge) >= 0.0;
    const bool in2 = sign * (a2 - edge) >= 0.0;
    if (in1 && in2)
        return true;
    if (!in1 && !in2)
        return false;
    // Interpolated from the end nearer to the edge; the one beyond it moves onto it.
    const double slope = (b2 - b1) / (a2 - a1);
    const double b = std::abs(edge - a1) <= std::abs(edge - a2) ? b1 + (edge - a1) * slope
                                                                : b2 + (edge - a2) * slope;
    if (in1) {
        a2 = edge;
        b2 = b;
    } else {
        a1 = edge;
        b1 = b;
    }
    return true;
}

bool drawable(const plot_picture& p, const plot_mapping& m)
{
    return p.trace && trace_segments(p.trace_end) > 0 && m.valid();
}

} // namespace

std::int16_t grid_step(std::int16_t zoom)
{
    // Beyond the usual range the narrowing can turn the step negative: 1639 gives 32780, stored as
    // -32756, which sends grid_lines down its branch for steps of 0 or less.
    return static_cast<std::int16_t>(zoom * 20);
}

std::vector<plot_line> grid_lines(std::int16_t step_x)
{
    std::vector<plot_line> lines;
    if (step_x <= 0) {
        lines.push_back({-4000.0f, -5000.0f, -4000.0f, 5000.0f});
        lines.push_back({-8000.0f, -3000.0f, 8000.0f, -3000.0f});
    } else {
        // Step 20 gives 400 + 300 + 3 = 703: 401 vertical lines, 301 horizontal ones and the zero
        // line.
        lines.reserve(std::size_t(8000 / step_x + 6000 / step_x + 3));
        for (int x = -4000; x <= 4000; x += step_x)
            lines.push_back({float(x), -5000.0f, float(x), 5000.0f});
        for (int y = -3000; y <= 3000; y += step_x)
            lines.push_back({-8000.0f, float(y), 8000.0f, float(y)});
    }
    lines.push_back({-8000.0f, 0.0f, 8000.0f, 0.0f});
    return lines;
}

int trace_segments(std::int16_t trace_end)
{
    return std::clamp(int(trace_end), -1, sweep_len - 1) + 1;
}

plot_line trace_segment(std::int16_t zoom, const sample_array& samples, int i)
{
    const std::int32_t x1 = std::int32_t(zoom) * i;
    const std::int32_t x2 = std::int32_t(zoom) * (i + 1);
    return {double(float(x1)), trace_y(zoom, samples[std::size_t(i)]), double(float(x2)),
            trace_y(zoom, samples[std::size_t(i) + 1])};
}

bool axis_map::valid() const
{
    // A negative extent is valid, as the y axis normally has one. NaN passes the test against 0,
    // so the isfinite calls are needed as well.
    return extent != 0.0 && std::isfinite(extent) && std::isfinite(origin) && pixels > 0.0
        && std::isfinite(pixels);
}

plot_mapping map_window(const plot_window& w, double width_px, double height_px)
{
    return {{double(w.left), double(w.width), width_px}, {double(w.top), double(w.height), height_px}};
}

bool clip_line(px_line& l, double lo_x, double lo_y, double hi_x, double hi_y)
{
    return clip_edge(l.x1, l.y1, l.x2, l.y2, lo_x, 1.0) && clip_edge(l.x1, l.y1, l.x2, l.y2, hi_x, -1.0)
        && clip_edge(l.y1, l.x1, l.y2, l.x2, lo_y, 1.0) && clip_edge(l.y1, l.x1, l.y2, l.x2, hi_y, -1.0);
}

bool device_line(const plot_mapping& m, const plot_line& l, double width_px, double height_px, px_line& out)
{
    out = {m.x.to_px(l.x1), m.y.to_px(l.y1), m.x.to_px(l.x2), m.y.to_px(l.y2)};
    if (!(std::isfinite(out.x1) && std::isfinite(out.y1) && std::isfinite(out.x2) && std::isfinite(out.y2)))
        return false;
    if (std::max(out.x1, out.x2) < -reject_margin || std::min(out.x1, out.x2) > width_px + reject_margin
        || std::max(out.y1, out.y2) < -reject_margin || std::min(out.y1, out.y2) > height_px + reject_margin)
        return false;
    if (std::max({std::abs(out.x1), std::abs(out.y1), std::abs(out.x2), std::abs(out.y2)}) > coord_limit)
        return clip_line(out, -16.0, -16.0, width_px + 16.0, height_px + 16.0);
    return true;
}

bool object_px(const axis_map& m, float v, int& px)
{
    // px is left untouched on this path, which is how the object keeps its place.
    if (!m.valid() || !std::isfinite(v))
        return false;
    const double p = m.to_px(double(v));
    // The clamp comes before lround, so that even an infinite quotient ends as a value an int can
    // hold.
    px = int(std::lround(std::isnan(p) ? 0.0 : std::clamp(p, -far_px, far_px)));
    return true;
}

void picture_clear(plot_picture& p, std::uint32_t back_rgb)
{
    p.back_rgb = back_rgb;
    p.grid = false;
    p.trace = false;
    p.trace_end = -1;
}

void picture_wave_back(plot_picture& p, std::uint32_t back_rgb, std::int16_t step_x, const plot_window& w)
{
    // Clearing first also drops the recorded trace, so a trace must be recorded after the
    // background, not before it.
    picture_clear(p, back_rgb);
    p.grid = true;
    p.step_x = step_x;
    p.grid_window = w;
}

void picture_draw_trace(plot_picture& p, std::int16_t trace_end, std::int16_t zoom,
                        const sample_array& samples, const plot_window& w)
{
    // Leaves the record as it was, including a trace drawn earlier.
    if (trace_segments(trace_end) == 0)
        return;
    // Stores the end that is really drawn: a trace_end of 900 is kept as 799, so two pictures that
    // look the same also compare equal.
    const auto end = static_cast<std::int16_t>(trace_segments(trace_end) - 1);
    // Must be worked out before the fields below are overwritten, since it compares the new
    // drawing with the old record.
    const bool same = p.trace && p.zoom == zoom && p.trace_window == w && p.samples == samples;
    p.trace_end = same ? std::max(p.trace_end, end) : end;
    p.trace = true;
    p.trace_window = w;
    p.zoom = zoom;
    p.samples = samples;
}

bool same_background(const plot_picture& a, const plot_picture& b)
{
    if (a.back_rgb != b.back_rgb || a.grid != b.grid)
        return false;
    // picture_clear leaves the old step and window in place, so without a grid they are leftovers
    // and must not count as a difference.
    return !a.grid || (a.step_x == b.step_x && a.grid_window == b.grid_window);
}

column_span segment_columns(const axis_map& x, std::int16_t zoom, int i, int width_px)
{
    if (!x.valid() || width_px <= 0)
        return {};
    const double a = x.to_px(segment_x(zoom, i));
    const double b = x.to_px(segment_x(zoom, i + 1));
    if (!std::isfinite(a) || !std::isfinite(b))
        return {};
    // Held just outside the surface first, so that far ends convert to int safely.
    const double lo = std::clamp(std::floor(std::min(a, b)) - 1.0, -1.0, double(width_px));
    // With 800 units over 800 pixels and zoom 1, segment 5 runs from pixel 5 to 6 and yields
    // columns 4..7. A segment far to the right has both ends held at 800, so first is 800, last is
    // 799 and the span is empty.
    const double hi = std::clamp(std::floor(std::max(a, b)) + 1.0, -1.0, double(width_px));
    const int first = std::max(int(lo), 0);
    const int last = std::min(int(hi), width_px - 1);
    if (first > last)
        return {};
    return {first, last};
}

std::vector<column_span> changed_columns(const plot_picture& a, const plot_picture& b, double width_px,
                                         double height_px)
{
    std::vector<column_span> spans;
    // A fractional width is cut to whole columns here, while the mappings keep the exact width.
    const int w = int(width_px);
    const plot_mapping ma = map_window(a.trace_window, width_px, height_px);
    const plot_mapping mb = map_window(b.trace_window, width_px, height_px);
    const bool da = drawable(a, ma);
    const bool db = drawable(b, mb);
    // A picture that cannot be drawn counts as having no segments, so the passes below need no
    // special case for it.
    const int na = da ? trace_segments(a.trace_end) : 0;
    const int nb = db ? trace_segments(b.trace_end) : 0;

    if (da && db && a.zoom == b.zoom && a.trace_window == b.trace_window) {
        // Segment i differs when either of its samples does, or when only one picture has it.
        // Over the same zoom and window it lies in the same columns in both.
        const int common = std::min(na, nb);
        int i = 0;
        while (i < common) {
            const auto k = std::size_t(i);
            // Segment i uses samples i and i + 1, so one changed sample affects two segments. A
            // NaN sample never equals itself, so its segments are always redrawn.
            if (a.samples[k] == b.samples[k] && a.samples[k + 1] == b.samples[k + 1]) {
                ++i;
                continue;
            }
            int j = i;
            // Extends the run while the next segment differs too. If only sample 10 changed, i
            // stops at 9, j grows to 10, and segment 11 ends the run because samples 11 and 12
            // match.
            while (j + 1 < common
                   && !(a.samples[std::size_t(j) + 1] == b.samples[std::size_t(j) + 1]
                        && a.samples[std::size_t(j) + 2] == b.samples[std::size_t(j) + 2]))
                ++j;
            add_columns(spans, b, i, j, mb.x, w);
            i = j + 1;
        }
        // At most one of these two passes runs, as common equals the smaller count. It covers the
        // tail that only the longer trace has.
        if (na > common)
            add_columns(spans, a, common, na - 1, ma.x, w);
        if (nb > common)
            add_columns(spans, b, common, nb - 1, mb.x, w);
    } else {
        // With another zoom or window, equal samples land elsewhere, so all columns of both traces
        // count: the old ones to be erased, the new ones to be drawn.
        add_columns(spans, a, 0, na - 1, ma.x, w);
        add_columns(spans, b, 0, nb - 1, mb.x, w);
    }

    // Runs from different passes (or a mirrored window) may overlap or come out of order.
    std::sort(spans.begin(), spans.end(), [](const column_span& l, const column_span& r) {
        return l.first < r.first;
    });
    std::vector<column_span> merged;
    for (const column_span& s : spans) {
        // Sorting by first makes comparison with the last merged run enough. The max matters when
        // a span lies inside that run: 2..9 followed by 4..6 must stay 2..9.
        if (!merged.empty() && s.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, s.last);
        else
            merged.push_back(s);
    }
    return merged;
}

bool meets(const column_span& s, const std::vector<column_span>& spans)
{
    if (s.first > s.last)
        return false;
    // The first span that ends at or after s begins.
    const auto it = std::lower_bound(spans.begin(), spans.end(), s.first,
                                     [](const column_span& span, int col) { return span.last < col; });
    // Sorted, disjoint spans also have rising ends, which the binary search relies on. For spans
    // 2..4 and 10..12, a query of 5..9 finds 10..12, which starts after 9, so the answer is false.
    return it != spans.end() && it->first <= s.last;
}

} // namespace dso
