// SPDX-License-Identifier: MIT
#pragma once
// Running out of memory on purpose: a limit on this process's address space a little above
// what it holds now. AddressSanitizer reserves far more than any such limit allows, so tests
// that set one skip under it.

#include <cstddef>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool under_asan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool under_asan = true;
#else
inline constexpr bool under_asan = false;
#endif
#else
inline constexpr bool under_asan = false;
#endif

// Lets the process map `headroom` bytes more than it has mapped now, and no more. False when
// that cannot be set.
inline bool limit_address_space(std::size_t headroom)
{
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    if (pages <= 0)
        return false;
    rlimit r{};
    r.rlim_cur = r.rlim_max = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    return ::setrlimit(RLIMIT_AS, &r) == 0;
}
