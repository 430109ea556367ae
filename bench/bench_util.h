// SPDX-License-Identifier: MIT
#pragma once

// Small helpers the benchmark programs share: clocks, resource readings and the one line
// format the run script collects ("result KEY VALUE").

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace dso::bench {

inline std::int64_t ns_of(const timespec& t)
{
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

inline std::int64_t clock_ns(clockid_t id)
{
    timespec t{};
    ::clock_gettime(id, &t);
    return ns_of(t);
}

// CLOCK_MONOTONIC is one clock for every process on the machine, so a parent and a child can
// compare their readings.
inline std::int64_t mono_ns() { return clock_ns(CLOCK_MONOTONIC); }
inline std::int64_t thread_cpu_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }

// User + system time of every thread of this process.
inline std::int64_t process_cpu_ns()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto tv = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + std::int64_t{t.tv_usec} * 1000; };
    return tv(u.ru_utime) + tv(u.ru_stime);
}

// Resident set size now, in bytes.
inline std::int64_t rss_bytes()
{
    std::ifstream f("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    f >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// One measured value for the table; the run script collects these lines from stdout.
inline void report(const char* key, double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    std::printf("result %s %.*s\n", key, static_cast<int>(r.ptr - buf), buf);
    std::fflush(stdout);
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The q-quantile (0..1) by nearest rank.
inline double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(q * static_cast<double>(v.size()));
    return v[std::min(i, v.size() - 1)];
}

// Keeps the optimiser from dropping a result nobody reads.
template <class T>
inline void keep(const T& v)
{
    asm volatile("" : : "g"(&v) : "memory");
}

} // namespace dso::bench
