/*
 * Stores a JSON tree in 16-byte tagged values, keeps object members in insertion order, and
 * compares numbers and whole trees. Each value's kind byte says how its payload is read and
 * whether it owns a heap block; copies duplicate that block, moves take it over and leave null
 * behind. Object look-ups, inserts and removals go through index_of, which scans small objects and
 * uses a hash table of positions for large ones. That table is only a cache: it may be empty, and
 * the next look-up of a large object then builds it.
 */
#include "json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace velkin::json {

// ---- Value storage ---------------------------------------------------------------------------
// raw_[0..7] holds the payload (int64, double, or a pointer), raw_[8..11] the length of heap text;
// short strings use raw_[0..13] with their length in raw_[14]; raw_[15] is the kind.

template <typename T> T Value::load() const noexcept
{
    T v;
    // memcpy sidesteps the aliasing rules for a byte array. The kind is not checked, so the caller
    // must have matched T to it first.
    std::memcpy(&v, raw_, sizeof v);
    return v;
}

template <typename T> void Value::store(T v) noexcept
{
    std::memcpy(raw_, &v, sizeof v);
}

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
    // The kind goes last: if new throws, a value that was null stays null, and its destructor has
    // no pointer to free. The text has no terminating zero.
    set_kind(k);
}

std::string_view Value::heap_text() const noexcept
{
    std::uint32_t n;
    std::memcpy(&n, raw_ + 8, sizeof n);
    return {load<char*>(), n};
}

Value::Value(std::string_view s)
{
    if (s.size() <= SHORT_CAPACITY) {
        // Two overlapping fixed-size copies instead of a call for a variable size.
        const char* p = s.data();
        const std::size_t n = s.size();
        // For n = 11 the two copies cover bytes 0-7 and 3-10; for n = 5, bytes 0-3 and 1-4.
        // Neither reads past the end of the text.
        if (n >= 8) {
            std::memcpy(raw_, p, 8);
            std::memcpy(raw_ + n - 8, p + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(raw_, p, 4);
            std::memcpy(raw_ + n - 4, p + n - 4, 4);
        } else if (n > 0) {
            // First, middle and last cover up to three bytes: n = 3 writes 0, 1, 2; n = 2 writes
            // 0, 1, 1; n = 1 writes 0 three times.
            raw_[0] = static_cast<unsigned char>(p[0]);
            raw_[n / 2] = static_cast<unsigned char>(p[n / 2]);
            raw_[n - 1] = static_cast<unsigned char>(p[n - 1]);
        }
        raw_[14] = static_cast<unsigned char>(s.size());
        set_kind(Kind::short_string);
    } else {
        init_heap_text(Kind::long_string, s);
    }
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

Value Value::object()
{
    return Value(Object{});
}

// Chooses between the two integer forms: int64 when the value fits, otherwise the text itself as
// bigint. same_number relies on this split and on the refusal of leading zeros.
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
    // The digits are already checked, so the only failure left is overflow: "9223372036854775807"
    // gives an int64, "9223372036854775808" falls through to bigint.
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
    case Kind::bigint:
        init_heap_text(other.kind(), other.heap_text());
        break;
    case Kind::array:
        store(new Array(*other.load<Array*>()));
        set_kind(Kind::array);
        break;
    case Kind::object:
        store(new Object(*other.load<Object*>()));
        set_kind(Kind::object);
        break;
    default:
        std::memcpy(raw_, other.raw_, sizeof raw_);
    }
}

Value::Value(const Value& other)
{
    copy_from(other);
}

Value::Value(Value&& other) noexcept
{
    std::memcpy(raw_, other.raw_, sizeof raw_);
    // Only one value may own the heap block; as null, the source frees nothing when it is
    // destroyed.
    other.set_kind(Kind::null);
}

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // Copying first leaves this value intact if an allocation throws, and lets the source be
        // an element inside this value's own tree, which the move then frees.
        Value copy(other);
        *this = std::move(copy);
    }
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
    default:
        break;
    }
    set_kind(Kind::null);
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
    if (kind() == Kind::bigint)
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
    case Kind::bigint: {
        const std::string_view t = heap_text();
        double d = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        // from_chars leaves d unchanged on a range error, so without this a 400-digit integer
        // would come back as 0. An integer cannot underflow, so the error means too large.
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
    case Kind::array: return load<Array*>()->empty();
    case Kind::object: return load<Object*>()->empty();
    // Long strings hold at least 15 bytes and a bigint lies outside the int64 range, so neither
    // can be empty or zero.
    default: return false;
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
    if (n >= 8) {
        std::memcpy(&a, key.data(), 8);
        std::memcpy(&b, key.data() + n - 8, 8);
    } else {
        std::memcpy(&a, key.data(), n);
    }
    std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}
}  // namespace

Object::Object(std::initializer_list<std::pair<std::string_view, Value>> members)
{
    members_.reserve(members.size());
    for (const auto& [key, value] : members)
        set(key, value);
}

Object Object::from_members(Member* first, Member* last)
{
    Object obj;
    const auto n = static_cast<std::size_t>(last - first);
    obj.members_.reserve(n);
    if (n <= INDEX_THRESHOLD) {
        // A 256-bit filter of length and end letters: only a key whose bit is already taken is
        // looked for among the members so far, so distinct keys mostly cost no search and no table.
        std::uint64_t seen[4] = {0, 0, 0, 0};
        for (Member* m = first; m != last; ++m) {
            const std::string_view key = m->key();
            std::uint32_t h = static_cast<std::uint32_t>(key.size());
            if (!key.empty())
                h |= static_cast<std::uint32_t>(static_cast<unsigned char>(key.front())) << 8 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(key[key.size() / 2])) << 16 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(key.back())) << 24;
            // The top eight bits of the product pick one of 256 filter bits: 200 means word 3, bit
            // 8 (200 >> 6 = 3, 200 & 63 = 8). Equal keys land on the same bit, so a clear bit
            // proves the key new, while a set bit only calls for a search.
            h = (h * 0x9E3779B1u) >> 24;
            std::uint64_t& word = seen[h >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (h & 63u);
            if (word & bit) {
                const std::size_t i = obj.index_of(key);
                if (i < obj.members_.size()) {
                    // The first key keeps its place and takes the later value: a:1, b:2, a:3
                    // becomes a:3, b:2.
                    obj.members_[i].value = std::move(m->value);
                    continue;
                }
            }
            word |= bit;
            obj.members_.push_back(std::move(*m));
        }
        return obj;
    }
    // A throw-away table finds repeated keys in linear time; the object keeps no index unless
    // it is large.
    std::size_t capacity = 16;
    // A power of two lets the mask replace a modulo, and two slots or more per member leave free
    // ones, which the probe loop needs in order to stop. For n = 33 the capacity is 128.
    while (capacity < n * 2)
        capacity *= 2;
    std::vector<std::uint32_t> table(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (Member* m = first; m != last; ++m) {
        const std::string_view key = m->key();
        std::size_t slot = hash_key(key) & mask;
        bool repeated = false;
        while (table[slot] != 0) {
            Member& seen = obj.members_[table[slot] - 1];
            if (seen.key() == key) {
                seen.value = std::move(m->value);
                repeated = true;
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (!repeated) {
            obj.members_.push_back(std::move(*m));
            table[slot] = static_cast<std::uint32_t>(obj.members_.size());
        }
    }
    // The count after merging decides: 40 members of which 10 are repeats leave 30, and the table
    // is dropped, because index_of scans objects that small.
    if (obj.members_.size() > INDEX_THRESHOLD)
        obj.index_ = std::move(table);
    return obj;
}

Object::Object(const Object& other) : members_(other.members_), index_(other.index_) {}

Object& Object::operator=(const Object& other)
{
    if (this != &other) {
        Object copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Builds the table from nothing, at most half full. It is const because index_of calls it, which
// is also why index_ is mutable.
void Object::rebuild_index() const
{
    std::size_t capacity = 16;
    while (capacity < members_.size() * 2)
        capacity *= 2;
    index_.assign(capacity, 0);
    for (std::uint32_t i = 0; i < members_.size(); ++i)
        index_insert(i);
}

// Expects a table with a free slot and a key not yet in it: it takes the first free slot from the
// hash onwards without comparing keys.
void Object::index_insert(std::uint32_t position) const
{
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = hash_key(members_[position].key()) & mask;
    while (index_[slot] != 0)
        slot = (slot + 1) & mask;
    index_[slot] = position + 1;
}

// Returns the member count when the key is absent, which callers test for. Although const, a
// look-up in a large object can write index_, so it does not count as a pure read between threads.
std::size_t Object::index_of(std::string_view key) const noexcept
{
    const std::size_t n = members_.size();
    if (n <= INDEX_THRESHOLD) {
        for (std::size_t i = 0; i < n; ++i)
            if (members_[i].key() == key)
                return i;
        return n;
    }
    if (index_.empty()) {
        try {
            rebuild_index();
        } catch (const std::bad_alloc&) {
            // The function is noexcept, so running out of memory for the table falls back to a
            // slow scan instead of ending the program.
            for (std::size_t i = 0; i < n; ++i)
                if (members_[i].key() == key)
                    return i;
            return n;
        }
    }
    const std::size_t mask = index_.size() - 1;
    // Linear probing: a free slot ends the search, since an insert would have used it. Removal
    // clears the whole table rather than one slot, so no gap can cut a probe chain short.
    for (std::size_t slot = hash_key(key) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint32_t pos = index_[slot] - 1;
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
    if (!index_.empty()) {
        // Keeps the table at most half full: 64 members fit in 128 slots, the 65th makes 130 > 128
        // and rebuilds with 256. An empty table is left for index_of to build.
        if (members_.size() * 2 > index_.size())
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
    index_.clear();  // positions moved; rebuilt on the next look-up of a large object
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
        // The range check has to come first, as casting an out-of-range double to int64 is
        // undefined. 2^63 itself is excluded because the largest int64 is one less.
        return static_cast<std::int64_t>(d) == integer.as_int64();
    }
    // Both sides are plain decimal without leading zeros, so equal text means equal value: 2^64
    // reads 18446744073709551616 on either side.
    return integral_double_text(d) == integer.integer_text();
}

}  // namespace

bool same_number(const Value& a, const Value& b)
{
    if (!a.is_number() || !b.is_number())
        return false;
    // Plain == also makes -0.0 equal to 0.0, which identical keeps apart.
    if (a.is_float() && b.is_float())
        return a.load<double>() == b.load<double>();
    if (a.is_integer() && b.is_integer()) {
        if (a.fits_int64() && b.fits_int64())
            return a.as_int64() == b.as_int64();
        if (a.fits_int64() != b.fits_int64())
            return false;  // big integers never fit in 64 bits
        // Comparing text is enough because integer_from_text accepts just one spelling for each
        // big value.
        return a.heap_text() == b.heap_text();
    }
    // The double is brought to the integer's form, not the reverse: rounding 2^53 + 1 to a double
    // would make it equal 2^53.
    return a.is_integer() ? integer_equals_double(a, b.load<double>())
                          : integer_equals_double(b, a.load<double>());
}

bool identical(const Value& a, const Value& b)
{
    // Compares types, not kinds, so int64 and bigint both count as integers, while 1 and 1.0
    // differ here although same_number calls them equal.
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
        // Walks both objects by position, so the same members in another order are not identical,
        // and no look-up or index is involved.
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x.at(i).key() != y.at(i).key() || !identical(x.at(i).value, y.at(i).value))
                return false;
        return true;
    }
    }
    return false;
}

}  // namespace velkin::json
