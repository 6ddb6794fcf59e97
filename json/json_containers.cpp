// SPDX-License-Identifier: MIT
// Arrays and objects: exchanging arrays, and the members of an object with the index that finds a
// key among many.
#include "json/json.h"
#include "json/json_arena.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace velkin::json {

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

}  // namespace velkin::json
