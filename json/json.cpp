// SPDX-License-Identifier: MIT
#include "json/json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "json/json_arena.h"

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

// ---- Value storage ---------------------------------------------------------------------------
// raw_[0..7] holds the payload (int64, double, or a pointer), raw_[8..11] the length of pointed
// text; short strings use raw_[0..13] with their length in raw_[14]; raw_[15] is the kind.

void Value::init_int(std::int64_t v) noexcept
{
    store(v);
    set_kind(Kind::int64);
}

Value::Value(double d) noexcept
{
    store(d);
    set_kind(Kind::float_);
}

void Value::init_heap_text(Kind k, std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("string too long for a show document");
    char* p = new char[text.size()];
    std::memcpy(p, text.data(), text.size());
    store(p);
    const auto n = static_cast<std::uint32_t>(text.size());
    std::memcpy(raw_ + 8, &n, sizeof n);
    set_kind(k);
}

void Value::init_arena_text(detail::Arena* arena, Kind k, std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("string too long for a show document");
    auto* p = static_cast<char*>(arena->allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    store(p);
    const auto n = static_cast<std::uint32_t>(text.size());
    std::memcpy(raw_ + 8, &n, sizeof n);
    set_kind(k);
}

void Value::init_short(std::string_view s) noexcept
{
    // Two overlapping fixed-size copies instead of a call for a variable size.
    const char* p = s.data();
    const std::size_t n = s.size();
    if (n >= 8) {
        std::memcpy(raw_, p, 8);
        std::memcpy(raw_ + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(raw_, p, 4);
        std::memcpy(raw_ + n - 4, p + n - 4, 4);
    } else if (n > 0) {
        raw_[0] = static_cast<unsigned char>(p[0]);
        raw_[n / 2] = static_cast<unsigned char>(p[n / 2]);
        raw_[n - 1] = static_cast<unsigned char>(p[n - 1]);
    }
    raw_[14] = static_cast<unsigned char>(n);
    set_kind(Kind::short_string);
}

Value::Value(std::string_view s)
{
    if (s.size() <= SHORT_CAPACITY)
        init_short(s);
    else
        init_heap_text(Kind::long_string, s);
}

Value::Value(Array a)
{
    store(new Array(std::move(a)));
    set_kind(Kind::array);
}

Value::Value(Object o)
{
    store(new Object(std::move(o)));
    set_kind(Kind::object);
}

Value Value::array()
{
    return Value(Array{});
}

Value Value::object()
{
    return Value(Object{});
}

Value Value::integer_from_text(std::string_view text)
{
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    if (digits.empty() || digits.size() > MAX_INTEGER_DIGITS)
        return {};
    for (char c : digits)
        if (c < '0' || c > '9')
            return {};
    if (digits.size() > 1 && digits.front() == '0')
        return {};
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size())
        return Value(v);  // also turns "-0" into 0
    Value big;
    big.init_heap_text(Kind::bigint, text);
    return big;
}

void Value::copy_from(const Value& other)
{
    switch (other.kind()) {
    case Kind::long_string:
    case Kind::doc_string:
        init_heap_text(Kind::long_string, other.heap_text());
        break;
    case Kind::bigint:
    case Kind::doc_bigint:
        init_heap_text(Kind::bigint, other.heap_text());
        break;
    case Kind::array:
    case Kind::doc_array:
        store(new Array(*other.load<Array*>()));
        set_kind(Kind::array);
        break;
    case Kind::object:
    case Kind::doc_object:
        store(new Object(*other.load<Object*>()));
        set_kind(Kind::object);
        break;
    case Kind::root_array:
    case Kind::root_object:
        copy_document_from(other);
        break;
    default:
        std::memcpy(raw_, other.raw_, sizeof raw_);
    }
}

void Value::copy_document_from(const Value& other)
{
    auto arena = std::make_unique<detail::Arena>();
    Value top;
    place(arena.get(), &top, other);
    std::memcpy(raw_, top.raw_, sizeof raw_);
    set_kind(kind() == Kind::doc_array ? Kind::root_array : Kind::root_object);
    arena.release();  // now owned through this value
}

namespace {

// The copy waits mostly on memory, not on its own work: it asks for what it reads next while it
// still works on what it has.

// Bytes between two elements' payloads worth asking for at once.
constexpr std::ptrdiff_t SPAN_AHEAD = 16 << 10;

inline void prefetch_span(const char* p, std::size_t bytes) noexcept
{
#if defined(__GNUC__)
    auto at = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{63};
    for (const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes; at < end; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at), 0, 2);
#else
    (void)p;
    (void)bytes;
#endif
}

// Walks the elements of a container that point somewhere (payload(i) is nullptr for the others)
// and, before each is copied, asks for what the next one leads to. A document's nodes lie in its
// arena in the order they were made, children before their container when read and after it when
// copied; either way the bytes from the next element's payload to the one after it hold most of
// what the next element's copy reads (the rest came with the span before).
template <typename Payload, typename Copy>
void copy_reading_ahead(std::size_t n, Payload payload, Copy copy)
{
    auto following = [&](std::size_t from) {
        while (from < n && payload(from) == nullptr)
            ++from;
        return from;
    };
    std::size_t next = following(0);
    std::size_t after = next < n ? following(next + 1) : n;
    while (next < n) {
        const std::size_t i = next;
        next = after;
        after = next < n ? following(next + 1) : n;
        if (next < n) {
            const char* from = payload(next);
            const char* to = after < n ? payload(after) : nullptr;
            if (to > from && to - from <= SPAN_AHEAD) {
                prefetch_span(from, static_cast<std::size_t>(to - from));
            } else {
                // A node with the start of its elements, or a string's first bytes.
                prefetch_span(from, 128);
            }
        }
        copy(i);
    }
}

}  // namespace

void Value::place(detail::Arena* arena, Value* slot, const Value& source)
{
    Value& out = *slot;
    switch (source.kind()) {
    case Kind::long_string:
    case Kind::doc_string:
        out.init_arena_text(arena, Kind::doc_string, source.heap_text());
        break;
    case Kind::bigint:
    case Kind::doc_bigint:
        out.init_arena_text(arena, Kind::doc_bigint, source.heap_text());
        break;
    case Kind::array:
    case Kind::doc_array:
    case Kind::root_array: {
        // Element bits are copied as they are, all at once, then anything pointed to is copied
        // after them; a slot is null while its copy is made. A failed copy abandons the node in
        // the arena, where nothing is ever destroyed, so bits still shared with the source are
        // never freed twice.
        const Array& from = *source.load<Array*>();
        const Value* items = from.data();
        const std::size_t n = from.size();
        auto* node = arena->make<Array>(detail::AdoptIterator<sizeof(Value)>(items),
                                        detail::AdoptIterator<sizeof(Value)>(items + n),
                                        Array::allocator_type(arena));
        Value* made = node->data();
        arena->prefetch_writes();
        copy_reading_ahead(
            n,
            [items](std::size_t i) {
                return items[i].kind() >= Kind::doc_bigint ? items[i].load<const char*>() : nullptr;
            },
            [&](std::size_t i) {
                made[i].set_kind(Kind::null);
                place(arena, &made[i], items[i]);
            });
        out.store(node);
        out.set_kind(Kind::doc_array);
        break;
    }
    case Kind::object:
    case Kind::doc_object:
    case Kind::root_object: {
        const Object& from = *source.load<Object*>();
        const Member* members = from.members_.data();
        const std::size_t n = from.members_.size();
        // Made in place: a temporary vector moved in would be read back before the stores of its
        // elements have left the core.
        auto* node = arena->make<Object>(detail::AdoptIterator<sizeof(Member)>(members),
                                         detail::AdoptIterator<sizeof(Member)>(members + n), arena);
        Member* made = node->members_.data();
        arena->prefetch_writes();
        for (std::size_t i = 0; i < n; ++i) {
            const Member& m = members[i];
            if (m.key_.kind() >= Kind::doc_bigint) {
                made[i].key_.set_kind(Kind::null);
                place(arena, &made[i].key_, m.key_);
            }
            if (m.value.kind() >= Kind::doc_bigint) {
                made[i].value.set_kind(Kind::null);
                place(arena, &made[i].value, m.value);
            }
        }
        node->copy_index_from(from);
        out.store(node);
        out.set_kind(Kind::doc_object);
        break;
    }
    default:
        std::memcpy(out.raw_, source.raw_, sizeof raw_);
    }
}

bool Value::take_if_there(detail::Arena* arena, Value* slot, Value& source) noexcept
{
    if (!source.in_document() || detail::arena_of(source.load<const void*>()) != arena)
        return false;
    std::memcpy(slot->raw_, source.raw_, sizeof raw_);
    source.set_kind(Kind::null);
    return true;
}

void Value::refuse_own_document(detail::Arena* arena, const Value& source)
{
    // It would own itself: nothing could ever free it, and whoever held it could free it twice.
    if (source.owns_document() && detail::arena_of(source.load<const void*>()) == arena)
        throw std::logic_error("a JSON document cannot be moved into itself");
}

void Value::give_up_after_copy(Value& source) noexcept
{
    if (source.kind() >= Kind::bigint)
        source.destroy();
    source.set_kind(Kind::null);
}

void Value::place_taking(detail::Arena* arena, Value* slot, Value& source)
{
    if (take_if_there(arena, slot, source))
        return;
    refuse_own_document(arena, source);
    place(arena, slot, source);
    give_up_after_copy(source);
}

Value::Value(const Value& other)
{
    copy_from(other);
}

void Value::copy_out_of_document(Value& other) noexcept
{
    // Never a view into a document: this value may outlive it.
    copy_from(other);
    other.set_kind(Kind::null);
}

Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    if (detail::Arena* arena = detail::arena_of(this)) {
        // Made aside first: `other` may live inside what this value holds.
        Value made;
        place(arena, &made, other);
        std::memcpy(raw_, made.raw_, sizeof raw_);
        made.set_kind(Kind::null);
        return *this;
    }
    Value copy(other);
    return *this = std::move(copy);
}

Value& Value::operator=(Value&& other)
{
    if (this == &other)
        return *this;
    if (detail::Arena* arena = detail::arena_of(this)) {
        // A value inside a document holds nothing of its own: nothing to free here.
        Value made;
        const bool taken = take_if_there(arena, &made, other);
        if (!taken) {
            refuse_own_document(arena, other);
            place(arena, &made, other);
        }
        std::memcpy(raw_, made.raw_, sizeof raw_);
        made.set_kind(Kind::null);
        if (!taken)
            give_up_after_copy(other);
        return *this;
    }
    // Take the payload first: `other` may live inside this value's own tree.
    Value taken(std::move(other));
    if (kind() >= Kind::bigint)
        destroy();
    std::memcpy(raw_, taken.raw_, sizeof raw_);
    taken.set_kind(Kind::null);
    return *this;
}

void Value::destroy() noexcept
{
    switch (kind()) {
    case Kind::long_string:
    case Kind::bigint:
        delete[] load<char*>();
        break;
    case Kind::array:
        delete load<Array*>();
        break;
    case Kind::object:
        delete load<Object*>();
        break;
    case Kind::root_array:
    case Kind::root_object:
        // The whole document at once: its nodes hold nothing outside the arena.
        delete detail::arena_of(load<const void*>());
        break;
    default:
        break;
    }
    set_kind(Kind::null);
}

void Array::swap(Array& other)
{
    if (get_allocator() == other.get_allocator()) {
        Base::swap(other);
        return;
    }
    Array mine(static_cast<const Array&>(*this));
    *this = std::move(other);
    other = std::move(mine);
}

void Value::wrong_type(const char* wanted)
{
    throw std::logic_error(std::string("JSON value is not ") + wanted);
}


std::int64_t Value::as_int64() const
{
    if (kind() != Kind::int64)
        wrong_type("a 64-bit integer");
    return load<std::int64_t>();
}

std::string Value::integer_text() const
{
    if (kind() == Kind::bigint || kind() == Kind::doc_bigint)
        return std::string(heap_text());
    if (kind() != Kind::int64)
        wrong_type("an integer");
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, load<std::int64_t>());
    return std::string(buf, end);
}

double Value::as_double() const
{
    switch (kind()) {
    case Kind::float_: return load<double>();
    case Kind::int64: return static_cast<double>(load<std::int64_t>());
    case Kind::bigint:
    case Kind::doc_bigint: {
        const std::string_view t = heap_text();
        double d = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec == std::errc::result_out_of_range)
            return t.front() == '-' ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
        return d;
    }
    default: wrong_type("a number");
    }
}



Array& Value::as_array()
{
    if (!is_array())
        wrong_type("an array");
    return *load<Array*>();
}


Object& Value::as_object()
{
    if (!is_object())
        wrong_type("an object");
    return *load<Object*>();
}

const Value* Value::find(std::string_view key) const noexcept
{
    return is_object() ? load<Object*>()->find(key) : nullptr;
}

Value* Value::find(std::string_view key) noexcept
{
    return is_object() ? load<Object*>()->find(key) : nullptr;
}

bool Value::is_empty_like() const noexcept
{
    switch (kind()) {
    case Kind::null:
    case Kind::false_: return true;
    case Kind::int64: return load<std::int64_t>() == 0;
    case Kind::float_: return load<double>() == 0.0;
    case Kind::short_string: return raw_[14] == 0;
    default:
        if (is_array())
            return load<Array*>()->empty();
        if (is_object())
            return load<Object*>()->empty();
        return false;
    }
}

// ---- Object ----------------------------------------------------------------------------------

namespace {
// Below this many members a linear scan beats keeping an index.
constexpr std::size_t INDEX_THRESHOLD = 32;

// Keys are short: a hash of the length and the first and last eight bytes is cheap and spreads
// them well; look-ups compare the whole key anyway.
std::size_t hash_key(std::string_view key) noexcept
{
    std::uint64_t a = 0, b = 0;
    const std::size_t n = key.size();
    const char* p = key.data();
    // Fixed-size loads only (overlapping for short keys): no call for a variable size.
    if (n >= 8) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = x | std::uint64_t{y} << 32;
    } else if (n > 0) {
        a = static_cast<unsigned char>(p[0]) | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
            std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
    }
    std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}
}  // namespace

namespace {

// Two bits of a 256-bit filter for a key: from its length and first, middle and last letter,
// spread by one multiplication.
std::pair<std::size_t, std::size_t> filter_bits(std::string_view key) noexcept
{
    std::uint64_t h = key.size();
    if (!key.empty())
        h |= std::uint64_t{static_cast<unsigned char>(key.front())} << 8 |
             std::uint64_t{static_cast<unsigned char>(key[key.size() / 2])} << 16 |
             std::uint64_t{static_cast<unsigned char>(key.back())} << 24;
    h *= 0x9E3779B97F4A7C15ull;
    return {h >> 56, (h >> 48) & 255u};
}

bool filter_has(const std::uint64_t (&seen)[4], std::size_t bit) noexcept
{
    return (seen[bit >> 6] >> (bit & 63u)) & 1u;
}

void filter_add(std::uint64_t (&seen)[4], std::size_t bit) noexcept
{
    seen[bit >> 6] |= std::uint64_t{1} << (bit & 63u);
}

// Whether a key comes twice among a few members: distinct keys mostly pass the filter without a
// single comparison.
bool has_repeated_key(const Member* first, const Member* last) noexcept
{
    std::uint64_t seen[4] = {0, 0, 0, 0};
    for (const Member* m = first; m != last; ++m) {
        const std::string_view key = m->key();
        const auto [b1, b2] = filter_bits(key);
        if (filter_has(seen, b1) && filter_has(seen, b2)) {
            for (const Member* earlier = first; earlier != m; ++earlier)
                if (earlier->key() == key)
                    return true;
        }
        filter_add(seen, b1);
        filter_add(seen, b2);
    }
    return false;
}

}  // namespace

namespace {

// A lookup table of `capacity` free slots (see Object::index_).
std::uint32_t* make_index(detail::DocAllocator<std::uint32_t> allocator, std::size_t capacity)
{
    std::uint32_t* table = allocator.allocate(capacity + 2);
    table[0] = static_cast<std::uint32_t>(capacity);
    table[1] = 1;
    std::fill_n(table + 2, capacity, 0u);
    return table;
}

void free_index(detail::DocAllocator<std::uint32_t> allocator, std::uint32_t* table) noexcept
{
    if (table != nullptr)
        allocator.deallocate(table, table[0] + std::size_t{2});
}

}  // namespace

Object::~Object()
{
    release_index();
}

void Object::release_index() const noexcept
{
    free_index(index_allocator(), index_);
    index_ = nullptr;
}

void Object::invalidate_index() noexcept
{
    if (index_allocator().arena() == nullptr)
        release_index();
    else if (index_ != nullptr)
        index_[1] = 0;
}

void Object::copy_index_from(const Object& other)
{
    release_index();
    if (!other.index_current())
        return;
    const std::size_t words = other.index_[0] + std::size_t{2};
    std::uint32_t* table = index_allocator().allocate(words);
    std::memcpy(table, other.index_, words * sizeof(std::uint32_t));
    index_ = table;
}

Object::Object(std::initializer_list<std::pair<std::string_view, Value>> members)
{
    members_.reserve(members.size());
    for (const auto& [key, value] : members)
        set(key, value);
}

Object Object::from_members(Member* first, Member* last)
{
    Object obj;
    obj.take_members(first, last, false);
    return obj;
}

void Object::take_members(Member* first, Member* last, bool adopt, bool distinct)
{
    Object& obj = *this;
    // Members made for this object's arena are placed as they are, including a repeated key's
    // later value (the earlier one is simply left behind in the arena).
    auto place_member = [&](Member* m) {
        if (adopt)
            obj.members_.emplace_back(detail::Adopt{m});
        else
            obj.members_.push_back(std::move(*m));
    };
    auto take_value = [&](Value& into, Value& from) {
        if (adopt)
            std::memcpy(into.raw_, from.raw_, sizeof into.raw_);
        else
            into = std::move(from);
    };
    const auto n = static_cast<std::size_t>(last - first);
    if (adopt && n <= INDEX_THRESHOLD && (distinct || !has_repeated_key(first, last))) {
        // Same arena: the move takes the new storage over.
        obj.members_ = Members(detail::AdoptIterator<sizeof(Member)>(first),
                               detail::AdoptIterator<sizeof(Member)>(last), obj.members_.get_allocator());
        return;
    }
    obj.members_.reserve(n);
    if (n <= INDEX_THRESHOLD) {
        // The filter of has_repeated_key: only a key whose bits are both already taken is looked
        // for among the members so far.
        std::uint64_t seen[4] = {0, 0, 0, 0};
        for (Member* m = first; m != last; ++m) {
            const std::string_view key = m->key();
            const auto [b1, b2] = filter_bits(key);
            if (filter_has(seen, b1) && filter_has(seen, b2)) {
                const std::size_t i = obj.index_of(key);
                if (i < obj.members_.size()) {
                    take_value(obj.members_[i].value, m->value);
                    continue;
                }
            }
            filter_add(seen, b1);
            filter_add(seen, b2);
            place_member(m);
        }
        return;
    }
    // A throw-away table finds repeated keys in linear time; the object keeps no index unless
    // it is large.
    std::size_t capacity = 16;
    while (capacity < n * 2)
        capacity *= 2;
    const IndexAllocator allocator = index_allocator();
    std::uint32_t* const table = make_index(allocator, capacity);
    std::uint32_t* const slots = table + 2;
    const std::size_t mask = capacity - 1;
    try {
        for (Member* m = first; m != last; ++m) {
            const std::string_view key = m->key();
            std::size_t slot = hash_key(key) & mask;
            bool repeated = false;
            while (slots[slot] != 0) {
                Member& seen = obj.members_[slots[slot] - 1];
                if (seen.key() == key) {
                    take_value(seen.value, m->value);
                    repeated = true;
                    break;
                }
                slot = (slot + 1) & mask;
            }
            if (!repeated) {
                place_member(m);
                slots[slot] = static_cast<std::uint32_t>(obj.members_.size());
            }
        }
    } catch (...) {
        free_index(allocator, table);
        throw;
    }
    if (obj.members_.size() > INDEX_THRESHOLD) {
        obj.release_index();
        obj.index_ = table;
    } else {
        free_index(allocator, table);
    }
}

Object::Object(const Object& other) : members_(other.members_)
{
    copy_index_from(other);
}

Object::Object(Object&& other)
{
    if (other.members_.get_allocator().arena() == nullptr) {
        members_ = std::move(other.members_);
        index_ = std::exchange(other.index_, nullptr);
        return;
    }
    // Inside a document: copied out, so this object does not depend on it.
    members_ = other.members_;
    copy_index_from(other);
}

Object& Object::operator=(Object&& other)
{
    if (this != &other) {
        members_ = std::move(other.members_);
        if (members_.get_allocator() == other.members_.get_allocator()) {
            // The same memory: the table goes with the members.
            release_index();
            index_ = std::exchange(other.index_, nullptr);
        } else {
            // Members copied across memories; the table is made again when needed.
            invalidate_index();
            other.invalidate_index();
        }
    }
    return *this;
}

Object& Object::operator=(const Object& other)
{
    if (this != &other) {
        Object copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Object::rebuild_index() const
{
    std::size_t capacity = 16;
    while (capacity < members_.size() * 2)
        capacity *= 2;
    if (index_ != nullptr && index_[0] == capacity) {
        index_[1] = 1;
        std::fill_n(index_ + 2, capacity, 0u);
    } else {
        std::uint32_t* table = make_index(index_allocator(), capacity);
        release_index();
        index_ = table;
    }
    for (std::uint32_t i = 0; i < members_.size(); ++i)
        index_insert(i);
}

void Object::index_insert(std::uint32_t position) const
{
    const std::size_t mask = index_[0] - 1;
    std::uint32_t* slots = index_ + 2;
    std::size_t slot = hash_key(members_[position].key()) & mask;
    while (slots[slot] != 0)
        slot = (slot + 1) & mask;
    slots[slot] = position + 1;
}

std::size_t Object::index_of(std::string_view key) const noexcept
{
    const std::size_t n = members_.size();
    if (n <= INDEX_THRESHOLD) {
        for (std::size_t i = 0; i < n; ++i)
            if (members_[i].key() == key)
                return i;
        return n;
    }
    if (!index_current()) {
        try {
            rebuild_index();
        } catch (const std::bad_alloc&) {
            for (std::size_t i = 0; i < n; ++i)
                if (members_[i].key() == key)
                    return i;
            return n;
        }
    }
    const std::size_t mask = index_[0] - 1;
    const std::uint32_t* slots = index_ + 2;
    for (std::size_t slot = hash_key(key) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint32_t pos = slots[slot] - 1;
        if (members_[pos].key() == key)
            return pos;
    }
    return n;
}

const Value* Object::find(std::string_view key) const noexcept
{
    const std::size_t i = index_of(key);
    return i < members_.size() ? &members_[i].value : nullptr;
}

Value* Object::find(std::string_view key) noexcept
{
    const std::size_t i = index_of(key);
    return i < members_.size() ? &members_[i].value : nullptr;
}

Value& Object::set(std::string_view key, Value value)
{
    const std::size_t i = index_of(key);
    if (i < members_.size()) {
        members_[i].value = std::move(value);
        return members_[i].value;
    }
    if (members_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("too many members in one object");
    members_.emplace_back(key, std::move(value));
    if (index_current()) {
        if (members_.size() * 2 > index_[0])
            rebuild_index();
        else
            index_insert(static_cast<std::uint32_t>(members_.size() - 1));
    }
    return members_.back().value;
}

bool Object::remove(std::string_view key)
{
    const std::size_t i = index_of(key);
    if (i >= members_.size())
        return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
    invalidate_index();  // positions moved; rebuilt on the next look-up of a large object
    return true;
}

// ---- Comparison ------------------------------------------------------------------------------

namespace {

// The exact decimal digits of an integral double (no exponent, no fraction).
std::string integral_double_text(double d)
{
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
    return std::string(buf, end);
}

bool integer_equals_double(const Value& integer, double d)
{
    if (!std::isfinite(d) || d != std::trunc(d))
        return false;
    if (integer.fits_int64()) {
        // Every integral double in [-2^63, 2^63) converts exactly.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        return static_cast<std::int64_t>(d) == integer.as_int64();
    }
    return integral_double_text(d) == integer.integer_text();
}

}  // namespace

bool same_number(const Value& a, const Value& b)
{
    if (!a.is_number() || !b.is_number())
        return false;
    if (a.is_float() && b.is_float())
        return a.load<double>() == b.load<double>();
    if (a.is_integer() && b.is_integer()) {
        if (a.fits_int64() && b.fits_int64())
            return a.as_int64() == b.as_int64();
        if (a.fits_int64() != b.fits_int64())
            return false;  // big integers never fit in 64 bits
        return a.heap_text() == b.heap_text();
    }
    return a.is_integer() ? integer_equals_double(a, b.load<double>())
                          : integer_equals_double(b, a.load<double>());
}

bool identical(const Value& a, const Value& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Type::null: return true;
    case Type::boolean: return a.as_bool() == b.as_bool();
    case Type::integer: return same_number(a, b);
    case Type::floating: {
        const double x = a.as_double(), y = b.as_double();
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case Type::string: return a.as_string() == b.as_string();
    case Type::array: {
        const Array& x = a.as_array();
        const Array& y = b.as_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!identical(x[i], y[i]))
                return false;
        return true;
    }
    case Type::object: {
        const Object& x = a.as_object();
        const Object& y = b.as_object();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x.at(i).key() != y.at(i).key() || !identical(x.at(i).value, y.at(i).value))
                return false;
        return true;
    }
    }
    return false;
}

// ---- Exchanging values in place ---------------------------------------------------------------

void swap_in_document(Value& a, Value& b)
{
    if (&a == &b)
        return;
    // Values in one arena hold payloads of that arena (or inline ones), free values hold payloads
    // of their own: either way the bits alone can change places.
    if (detail::arena_of(&a) == detail::arena_of(&b)) {
        unsigned char held[sizeof a.raw_];
        std::memcpy(held, a.raw_, sizeof held);
        std::memcpy(a.raw_, b.raw_, sizeof held);
        std::memcpy(b.raw_, held, sizeof held);
        return;
    }
    Value held(static_cast<const Value&>(a));
    a = static_cast<const Value&>(b);
    b = std::move(held);
}

std::size_t document_bytes(const Value& root) noexcept
{
    if (!root.owns_document())
        return 0;
    const void* top = root.is_array() ? static_cast<const void*>(&root.as_array())
                                      : static_cast<const void*>(&root.as_object());
    const detail::Arena* arena = detail::arena_of(top);
    return arena == nullptr ? 0 : arena->reserved();
}

}  // namespace velkin::json
