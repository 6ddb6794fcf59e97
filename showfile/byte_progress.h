// SPDX-License-Identifier: MIT
// How far a long read has come, in bytes: the worker thread that reads stores into it, the window
// polls it to show a progress bar.
#pragma once

#include <atomic>
#include <cstdint>

namespace velkin {

struct ByteProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};  // 0 while the size is not known
};

}  // namespace velkin
