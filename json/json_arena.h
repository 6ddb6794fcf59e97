// SPDX-License-Identifier: MIT
// The arena behind a document (see json.h): monotonic blocks aligned to UNIT, each unit entered in
// a process-wide page map so that any address inside a document leads to its arena in two loads.
// The blocks of a freed document go to a bounded cache for the next one.
#pragma once

#include "json/json.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkin::json::detail {

// Most bytes of freed documents' blocks kept for reuse, whatever the documents' sizes.
inline constexpr std::size_t BLOCK_CACHE_CAP = std::size_t{512} << 20;

// The cache of freed blocks (tests): bytes it holds, and the most it may hold now (the largest
// of the last few documents freed, at most BLOCK_CACHE_CAP).
std::size_t cached_block_bytes() noexcept;
std::size_t block_cache_limit() noexcept;

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    void* allocate(std::size_t bytes, std::size_t alignment)
    {
        auto at = (reinterpret_cast<std::uintptr_t>(cur_) + alignment - 1) & ~(alignment - 1);
        if (bytes <= reinterpret_cast<std::uintptr_t>(end_) - at && cur_ != nullptr) {
            cur_ = reinterpret_cast<char*>(at + bytes);
            return reinterpret_cast<void*>(at);
        }
        return allocate_slow(bytes, alignment);
    }

    template <typename T, typename... Args> T* make(Args&&... args)
    {
        return ::new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // Asks for the lines the next WRITE_AHEAD bytes of allocations will take, in ownership, so
    // that a copy writing the arena from start to end does not wait on each fresh line.
    void prefetch_writes() noexcept;
    static constexpr std::ptrdiff_t WRITE_AHEAD = 2048;

    // Bytes of the blocks this arena holds, fresh or from the cache (tests and benchmarks).
    std::size_t reserved() const noexcept { return reserved_; }

    struct Block {
        char* data;
        std::size_t size;
    };

private:
    void* allocate_slow(std::size_t bytes, std::size_t alignment);
    char* new_block(std::size_t size);

    char* cur_ = nullptr;
    char* end_ = nullptr;
    char* write_ahead_ = nullptr;  // lines below this (in the current block) were asked for
    std::size_t next_size_ = 0;
    std::size_t reserved_ = 0;
    std::vector<Block> blocks_;
};

}  // namespace velkin::json::detail
