// SPDX-License-Identifier: MIT
// The arenas documents live in: blocks of whole units found again through the page map, and the
// cache of blocks that freed documents hand on to the next one.
#include "json/json.h"
#include "json/json_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velkin::json {

// ---- Arenas ----------------------------------------------------------------------------------

namespace detail {

namespace {

// Arena blocks are whole units, aligned to a unit; the page map gives each unit's arena.
constexpr unsigned UNIT_SHIFT = 16;
constexpr std::size_t UNIT = std::size_t{1} << UNIT_SHIFT;
constexpr unsigned LEAF_SHIFT = 16;
constexpr std::size_t LEAF_SIZE = std::size_t{1} << LEAF_SHIFT;
constexpr unsigned ADDRESS_BITS = 48;
constexpr std::size_t TOP_SIZE = std::size_t{1} << (ADDRESS_BITS - UNIT_SHIFT - LEAF_SHIFT);
constexpr std::size_t FIRST_BLOCK = UNIT;
constexpr std::size_t LARGEST_BLOCK = 64 * UNIT;

using Slot = std::atomic<Arena*>;
// Leaves are made on first use and never freed (at most TOP_SIZE of them, 512 KB of address
// space each, touched only where arenas are).
Slot* page_map[TOP_SIZE];
std::atomic<Slot*>* page_map_top()
{
    static_assert(sizeof(std::atomic<Slot*>) == sizeof(Slot*));
    return reinterpret_cast<std::atomic<Slot*>*>(page_map);
}

Slot* leaf_for(std::uintptr_t unit)
{
    std::atomic<Slot*>& top = page_map_top()[unit >> LEAF_SHIFT];
    Slot* leaf = top.load(std::memory_order_acquire);
    if (leaf != nullptr)
        return leaf;
    // calloc: the zero pages stay untouched until an arena lands there.
    auto* fresh = static_cast<Slot*>(std::calloc(LEAF_SIZE, sizeof(Slot)));
    if (fresh == nullptr)
        throw std::bad_alloc();
    if (top.compare_exchange_strong(leaf, fresh, std::memory_order_acq_rel))
        return fresh;
    std::free(fresh);
    return leaf;
}

void enter_units(char* data, std::size_t size, Arena* arena)
{
    const auto first = reinterpret_cast<std::uintptr_t>(data) >> UNIT_SHIFT;
    for (std::uintptr_t unit = first; unit < first + size / UNIT; ++unit)
        leaf_for(unit)[unit & (LEAF_SIZE - 1)].store(arena, std::memory_order_relaxed);
}

}  // namespace

Arena* arena_of(const void* address) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    if (a >> ADDRESS_BITS)
        return nullptr;
    const std::uintptr_t unit = a >> UNIT_SHIFT;
    const Slot* leaf = page_map_top()[unit >> LEAF_SHIFT].load(std::memory_order_acquire);
    return leaf == nullptr ? nullptr : leaf[unit & (LEAF_SIZE - 1)].load(std::memory_order_relaxed);
}

void* arena_allocate(Arena* arena, std::size_t bytes, std::size_t alignment)
{
    return arena->allocate(bytes, alignment);
}

namespace {

char* map_block(std::size_t size)
{
#if defined(__linux__)
    // Transparent huge pages were tried: faults got cheaper on average, but the kernel's
    // compaction for them made a load now and then take twice as long.
    const std::size_t align = UNIT;
    void* mapped = ::mmap(nullptr, size + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const auto at = (start + align - 1) & ~(std::uintptr_t{align} - 1);
    if (at > start)
        ::munmap(mapped, at - start);
    if (const std::size_t tail = align - (at - start); tail > 0)
        ::munmap(reinterpret_cast<void*>(at + size), tail);
    return reinterpret_cast<char*>(at);
#else
    auto* data = static_cast<char*>(std::aligned_alloc(UNIT, size));
    if (data == nullptr)
        throw std::bad_alloc();
    return data;
#endif
}

void unmap_block(char* data, std::size_t size) noexcept
{
#if defined(__linux__)
    ::munmap(data, size);
#else
    (void)size;
    std::free(data);
#endif
}

// Blocks of freed documents, kept for the next document: freeing a big show then costs no
// unmapping, and the next load or copy writes into pages already faulted in. Bounded by the size
// of the largest of the last few documents freed, and by a fixed cap, so many loads never make
// it grow; whatever is beyond goes back to the system at once.
class BlockCache {
public:
    static BlockCache& instance()
    {
        // Never destroyed: documents held by statics may be freed during exit.
        static BlockCache* cache = new BlockCache;
        return *cache;
    }

    // A cached block of exactly this size, or nullptr.
    char* take(std::size_t size) noexcept
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = blocks_.size(); i-- > 0;) {
            if (blocks_[i].size == size) {
                char* data = blocks_[i].data;
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                bytes_ -= size;
                return data;
            }
        }
        return nullptr;
    }

    // Takes the blocks of a freed document of `document_bytes` in all.
    void give(const std::vector<Arena::Block>& blocks, std::size_t document_bytes) noexcept
    {
        std::lock_guard lock(mutex_);
        recent_[next_recent_] = document_bytes;
        next_recent_ = (next_recent_ + 1) % std::size(recent_);
        try {
            blocks_.reserve(blocks_.size() + blocks.size());
        } catch (...) {
            // No room to note them: they go back to the system.
            for (const Arena::Block& b : blocks)
                unmap_block(b.data, b.size);
            return;
        }
        for (const Arena::Block& b : blocks) {
            blocks_.push_back(b);
            bytes_ += b.size;
        }
        // Oldest out first: the latest blocks are the likeliest to be still in the CPU caches.
        std::size_t drop = 0;
        for (const std::size_t limit = limit_locked(); bytes_ > limit; ++drop) {
            unmap_block(blocks_[drop].data, blocks_[drop].size);
            bytes_ -= blocks_[drop].size;
        }
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(drop));
    }

    std::size_t bytes() noexcept
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::size_t limit() noexcept
    {
        std::lock_guard lock(mutex_);
        return limit_locked();
    }

private:
    std::size_t limit_locked() const noexcept
    {
        return std::min(*std::max_element(std::begin(recent_), std::end(recent_)), BLOCK_CACHE_CAP);
    }

    std::mutex mutex_;
    std::vector<Arena::Block> blocks_;
    std::size_t bytes_ = 0;
    std::size_t recent_[4] = {};
    std::size_t next_recent_ = 0;
};

}  // namespace

std::size_t cached_block_bytes() noexcept
{
    return BlockCache::instance().bytes();
}

std::size_t block_cache_limit() noexcept
{
    return BlockCache::instance().limit();
}

Arena::~Arena()
{
    for (const Block& b : blocks_)
        enter_units(b.data, b.size, nullptr);
    BlockCache::instance().give(blocks_, reserved_);
}

char* Arena::new_block(std::size_t size)
{
    blocks_.reserve(blocks_.size() + 1);
    char* data = BlockCache::instance().take(size);
    if (data == nullptr)
        data = map_block(size);
    if (reinterpret_cast<std::uintptr_t>(data) >> ADDRESS_BITS) {
        unmap_block(data, size);
        throw std::bad_alloc();
    }
    try {
        enter_units(data, size, this);
    } catch (...) {
        enter_units(data, size, nullptr);
        unmap_block(data, size);
        throw;
    }
    blocks_.push_back({data, size});
    reserved_ += size;
    return data;
}

void* Arena::allocate_slow(std::size_t bytes, std::size_t alignment)
{
    if (next_size_ == 0)
        next_size_ = FIRST_BLOCK;
    if (bytes + alignment > next_size_ / 4) {
        // A large table gets a block of its own; the current block stays in use.
        if (bytes > std::size_t(-1) / 2)
            throw std::bad_alloc();
        const std::size_t size = (bytes + alignment + UNIT - 1) & ~(UNIT - 1);
        char* data = new_block(size);
        return data;
    }
    char* data = new_block(next_size_);
    cur_ = data;
    end_ = data + next_size_;
    write_ahead_ = data;
    next_size_ = std::min(next_size_ * 2, LARGEST_BLOCK);
    return allocate(bytes, alignment);
}

void Arena::prefetch_writes() noexcept
{
    const char* want = end_ - cur_ > WRITE_AHEAD ? cur_ + WRITE_AHEAD : end_;
    if (write_ahead_ < cur_)
        write_ahead_ = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(cur_) & ~std::uintptr_t{63});
    for (; write_ahead_ < want; write_ahead_ += 64) {
#if defined(__GNUC__) && defined(__x86_64__)
        // prefetchw: the line comes owned, ready for the stores (a no-op where unsupported).
        asm volatile("prefetchw %0" : : "m"(*write_ahead_));
#elif defined(__GNUC__)
        __builtin_prefetch(write_ahead_, 1);
#endif
    }
}

}  // namespace detail

}  // namespace velkin::json
