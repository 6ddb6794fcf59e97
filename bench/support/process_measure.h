// SPDX-License-Identifier: MIT
// What the fresh-process probes measure about themselves: memory lines of /proc/self/status and
// the CPU time of every thread of the process.
#pragma once

#include <charconv>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

namespace velkin::bench {

// A "VmXXX:   1234 kB" line of /proc/self/status, in kB; -1 when missing.
inline long long status_kb(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) != 0 || line.size() <= field.size() || line[field.size()] != ':')
            continue;
        const std::size_t first = line.find_first_of("0123456789");
        if (first == std::string::npos)
            return -1;
        long long kb = -1;
        std::from_chars(line.data() + first, line.data() + line.size(), kb);
        return kb;
    }
    return -1;
}

inline double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace velkin::bench
