// SPDX-License-Identifier: MIT
// Values: their storage, copies into and out of documents, access, comparison and exchange.
#include "json/json.h"
#include "json/json_arena.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace velkin::json {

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
