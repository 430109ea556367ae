// SPDX-License-Identifier: MIT
// Bytes per second through the recogniser: a long stream of valid frames with runs of junk
// between some of them, fed in the pieces the window takes from the serial control.

#include "bench_util.h"
#include "fault_injector.h"
#include "frame_generator.h"
#include "frame_receiver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace dso;

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t want = megabytes << 20;

    sim::frame_params fp;
    fp.wave = sim::waveform::noise;
    fp.seed = 7;
    fp.record_samples = false;
    sim::frame_generator gen(fp);
    sim::fault_options fo;
    fo.garbage_rate = 0.05;  // junk, some of it with marks in it, between one frame in twenty
    fo.seed = 7;
    sim::fault_injector faults(fo);

    std::vector<std::uint8_t> stream;
    stream.reserve(want + 4096);
    std::vector<std::uint8_t> clean, dirty;
    while (stream.size() < want) {
        clean.clear();
        dirty.clear();
        gen.append_frames(clean, 1024);
        faults.apply(clean, dirty);
        stream.insert(stream.end(), dirty.begin(), dirty.end());
    }
    stream.resize(want);

    // The window takes at most this much from the control per call.
    constexpr std::size_t chunk = 16384;
    std::size_t expected_samples = 0;
    // Each run starts from an empty log, as after start-up, so the log's growth is part of
    // the cost; a second pass over the same log after a clear (which keeps its storage) shows
    // the recogniser once the log no longer grows into fresh memory.
    for (int r = 0; r < reps; ++r) {
        receive_log log;
        for (const char* key : {"recogniser_mb_s", "recogniser_warm_mb_s"}) {
            scope_state s{};
            s.zoom = 1;
            log.clear();
            const std::int64_t t0 = bench::mono_ns();
            std::size_t stored = 0;
            for (std::size_t at = 0; at < stream.size(); at += chunk)
                stored += receive_bytes(s, log, stream.data() + at, std::min(chunk, stream.size() - at));
            const std::int64_t t1 = bench::mono_ns();
            bench::keep(log.size());
            if (expected_samples == 0)
                expected_samples = stored;
            else if (stored != expected_samples) {
                std::fprintf(stderr, "recogniser: run %d stored %zu samples, the first %zu\n", r, stored,
                             expected_samples);
                return 1;
            }
            const double secs = static_cast<double>(t1 - t0) * 1e-9;
            bench::report(key, static_cast<double>(stream.size()) / secs / 1e6);
        }
    }
    std::fprintf(stderr, "recogniser: %zu bytes, %zu samples per run, %zu junk bytes\n", stream.size(),
                 expected_samples, static_cast<std::size_t>(faults.report().garbage_bytes));
    return 0;
}
