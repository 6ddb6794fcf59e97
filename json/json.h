// SPDX-License-Identifier: MIT
// The show document: an order-keeping JSON tree that never loses what the file said.
//
// Integers of any length are exact (int64 inline, longer ones as their decimal digits), floats are
// doubles, truth values are a type of their own. Strings hold UTF-8; a string read from an escape
// with an unpaired surrogate keeps it (as the three-byte WTF-8 form), and writing such a string
// fails. Objects keep insertion order: setting an existing member keeps its place, a new member
// goes last. A Value is 16 bytes; strings up to 14 bytes live inside it.
// A document read from text owns an arena that holds all of it (see Value below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkin::json {

// Containers nested deeper than this are refused by the reader; nothing else in the document
// code recurses deeper than the reader allows.
inline constexpr int MAX_DEPTH = 1000;

// Integers longer than this many digits are refused (the same limit CPython applies).
inline constexpr std::size_t MAX_INTEGER_DIGITS = 4300;

enum class Type : std::uint8_t { null, boolean, integer, floating, string, array, object };

class Value;
class Object;
class Member;
class Array;
class DocumentBuilder;

namespace detail {

// A document's memory: monotonic blocks, handed back all at once when the document goes. A
// document read from text or deep-copied owns one; values built by hand live on the heap.
class Arena;

// The arena whose blocks hold this address, or nullptr.
Arena* arena_of(const void* address) noexcept;
void* arena_allocate(Arena* arena, std::size_t bytes, std::size_t alignment);

// Places an element without conversion; only for values already made in the right arena.
struct Adopt {
    const void* raw;
};
inline const void* adopted(const Adopt& a) noexcept
{
    return a.raw;
}

// Raw elements of `Size` bytes walked as Adopt, so that a container takes a whole range in one
// step (one allocation, no check per element).
template <std::size_t Size> class AdoptIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Adopt;
    using difference_type = std::ptrdiff_t;
    using pointer = const Adopt*;
    using reference = Adopt;

    AdoptIterator() noexcept = default;
    explicit AdoptIterator(const void* at) noexcept : at_(static_cast<const unsigned char*>(at)) {}
    Adopt operator*() const noexcept { return Adopt{at_}; }
    AdoptIterator& operator++() noexcept
    {
        at_ += Size;
        return *this;
    }
    AdoptIterator operator++(int) noexcept
    {
        AdoptIterator before = *this;
        at_ += Size;
        return before;
    }
    friend bool operator==(const AdoptIterator& a, const AdoptIterator& b) noexcept { return a.at_ == b.at_; }
    friend difference_type operator-(const AdoptIterator& a, const AdoptIterator& b) noexcept
    {
        return (a.at_ - b.at_) / static_cast<difference_type>(Size);
    }

private:
    const unsigned char* at_ = nullptr;
};

// Allocates from a document's arena, or from the heap when it has none. Every element placed in
// an arena container is converted into that arena first (construct), so a document never holds
// memory it does not own and can be freed block by block.
template <typename T> class DocAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    DocAllocator() noexcept = default;
    explicit DocAllocator(Arena* arena) noexcept : arena_(arena) {}
    template <typename U>
    DocAllocator(const DocAllocator<U>& other) noexcept : arena_(other.arena())
    {
    }

    T* allocate(std::size_t n)
    {
        if (arena_ == nullptr)
            return std::allocator<T>().allocate(n);
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(arena_allocate(arena_, n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (arena_ == nullptr)
            std::allocator<T>().deallocate(p, n);
        // Arena memory goes back with the whole document.
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args);
    // A copy of a container is a value of its own, on the heap.
    DocAllocator select_on_container_copy_construction() const noexcept { return {}; }

    Arena* arena() const noexcept { return arena_; }
    friend bool operator==(const DocAllocator& a, const DocAllocator& b) noexcept
    {
        return a.arena_ == b.arena_;
    }

private:
    Arena* arena_ = nullptr;
};

}  // namespace detail

// Values read from a file, or deep-copied from such a document, live in that document's arena:
// the document frees at once. The rules that keep this safe, all automatic:
// - a value copied or moved into a document's container (or assigned to a value inside one) is
//   copied into that document's arena unless it already lives there;
// - a value copied or moved out of a document into a free-standing Value, Array or Object is
//   copied onto the heap, so nothing outside a document ever points into its arena;
// - references into a document (as_array(), find(), ...) are valid as long as the document is,
//   as with any container;
// - a document moved into its own tree throws std::logic_error (a copy of it may go there).
class Value {
public:
    Value() noexcept { set_kind(Kind::null); }
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept { set_kind(b ? Kind::true_ : Kind::false_); }
    template <typename I,
              std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                   !std::is_same_v<I, char>,
                               int> = 0>
    Value(I v) noexcept
    {
        init_int(static_cast<std::int64_t>(v));
        static_assert(sizeof(I) <= sizeof(std::int64_t) &&
                          !(std::is_unsigned_v<I> && sizeof(I) == sizeof(std::int64_t)),
                      "use integer_from_text for values beyond int64");
    }
    Value(double d) noexcept;
    Value(const char* s) : Value(std::string_view(s)) {}
    Value(std::string_view s);
    Value(const std::string& s) : Value(std::string_view(s)) {}
    Value(Array a);
    Value(Object o);

    // An exact integer from its decimal text (optional '-', digits, no leading zeros except "0").
    // Returns null when the text is not such an integer or is too long.
    static Value integer_from_text(std::string_view text);
    static Value array();
    static Value object();

    // Deep copy. A whole document is copied into an arena of its own; a part of one, onto the heap.
    Value(const Value& other);
    // Takes the payload; a value inside a document is copied out instead (and left null), so the
    // result never depends on the document's life. Only that copy allocates (and ends the
    // program when memory runs out).
    Value(Value&& other) noexcept
    {
        if (other.in_document()) {
            copy_out_of_document(other);
            return;
        }
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.set_kind(Kind::null);
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other);
    ~Value()
    {
        if (kind() >= Kind::bigint)
            destroy();
    }

    Type type() const noexcept
    {
        constexpr Type BY_KIND[] = {Type::null,    Type::boolean, Type::boolean, Type::integer,
                                    Type::floating, Type::string,  Type::integer, Type::string,
                                    Type::array,   Type::object,  Type::integer, Type::string,
                                    Type::array,   Type::object,  Type::array,   Type::object};
        return BY_KIND[raw_[15]];
    }
    bool is_null() const noexcept { return kind() == Kind::null; }
    bool is_bool() const noexcept { return kind() == Kind::false_ || kind() == Kind::true_; }
    bool is_integer() const noexcept { return type() == Type::integer; }
    bool is_float() const noexcept { return kind() == Kind::float_; }
    bool is_number() const noexcept { return is_integer() || is_float(); }
    bool is_string() const noexcept { return type() == Type::string; }
    bool is_array() const noexcept { return type() == Type::array; }
    bool is_object() const noexcept { return type() == Type::object; }

    // Accessors; calling one for another type throws std::logic_error.
    bool as_bool() const
    {
        if (!is_bool())
            wrong_type("a truth value");
        return kind() == Kind::true_;
    }
    bool fits_int64() const noexcept { return kind() == Kind::int64; }
    std::int64_t as_int64() const;      // integers that fit in 64 bits
    std::string integer_text() const;   // any integer, in plain decimal
    double as_double() const;           // floats, and integers rounded to the nearest double
    std::string_view as_string() const
    {
        if (kind() == Kind::short_string)
            return {reinterpret_cast<const char*>(raw_), raw_[14]};
        if (!is_string())
            wrong_type("a string");
        return heap_text();
    }
    const Array& as_array() const
    {
        if (!is_array())
            wrong_type("an array");
        return *load<Array*>();
    }
    Array& as_array();
    const Object& as_object() const
    {
        if (!is_object())
            wrong_type("an object");
        return *load<Object*>();
    }
    [[noreturn]] static void wrong_type(const char* wanted);
    Object& as_object();

    // Object members; find returns nullptr when this is no object or lacks the key.
    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;

    // "Empty" as a show file's optional members use it: null, false, a number equal to zero, an
    // empty string, array or object.
    bool is_empty_like() const noexcept;

    // Whether this value's payload lives in a document's arena (tests and diagnostics).
    bool in_document() const noexcept { return kind() >= Kind::doc_bigint && kind() <= Kind::doc_object; }
    bool owns_document() const noexcept
    {
        return kind() == Kind::root_array || kind() == Kind::root_object;
    }

private:
    // Inline kinds first; from doc_bigint on the payload is a pointer: into a document's arena
    // (doc_*, freed with the document), onto the heap (from bigint, freed by this value), or to
    // the top container of a document that this value owns (root_*, frees the whole arena).
    enum class Kind : std::uint8_t {
        null, false_, true_, int64, float_, short_string,
        doc_bigint, doc_string, doc_array, doc_object,
        bigint, long_string, array, object,
        root_array, root_object
    };
    static constexpr std::size_t SHORT_CAPACITY = 14;

    Kind kind() const noexcept { return static_cast<Kind>(raw_[15]); }
    void set_kind(Kind k) noexcept { raw_[15] = static_cast<unsigned char>(k); }
    void init_int(std::int64_t v) noexcept;
    void init_heap_text(Kind k, std::string_view text);
    void init_arena_text(detail::Arena* arena, Kind k, std::string_view text);
    void init_short(std::string_view s) noexcept;
    template <typename T> T load() const noexcept
    {
        T v;
        std::memcpy(&v, raw_, sizeof v);
        return v;
    }
    template <typename T> void store(T v) noexcept { std::memcpy(raw_, &v, sizeof v); }
    std::string_view heap_text() const noexcept
    {
        std::uint32_t n;
        std::memcpy(&n, raw_ + 8, sizeof n);
        return {load<const char*>(), n};
    }
    void destroy() noexcept;
    void copy_from(const Value& other);
    void copy_document_from(const Value& other);
    void copy_out_of_document(Value& other) noexcept;
    // The value made into `slot`, which lives in `arena`: taken when it is already there (and
    // `source` may be given up), copied into the arena otherwise.
    static void place(detail::Arena* arena, Value* slot, const Value& source);
    static void place_taking(detail::Arena* arena, Value* slot, Value& source);
    static bool take_if_there(detail::Arena* arena, Value* slot, Value& source) noexcept;
    static void give_up_after_copy(Value& source) noexcept;
    static void refuse_own_document(detail::Arena* arena, const Value& source);
    template <typename... Args> static void construct_in(detail::Arena* arena, Value* slot, Args&&... args);

    template <typename T> friend class detail::DocAllocator;
    friend class Object;
    friend class Member;
    friend class Array;
    friend class DocumentBuilder;
    friend bool same_number(const Value&, const Value&);
    friend void swap_in_document(Value&, Value&);

    alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Value) == 16);

// A list of values: a std::vector in every use, except that moving one out of a document copies
// it, and swapping two that live in different places exchanges their contents.
class Array : public std::vector<Value, detail::DocAllocator<Value>> {
    using Base = std::vector<Value, detail::DocAllocator<Value>>;

public:
    using Base::Base;
    Array() noexcept = default;
    Array(std::initializer_list<Value> values) : Base(values) {}
    Array(const Array& other) : Base(other, allocator_type()) {}
    Array(Array&& other) noexcept(false)
        : Base(other.get_allocator().arena() == nullptr ? Base(std::move(other)) : Base(other, allocator_type()))
    {
    }
    Array& operator=(const Array& other)
    {
        Base::operator=(other);
        return *this;
    }
    Array& operator=(Array&& other)
    {
        Base::operator=(std::move(other));
        return *this;
    }
    Array& operator=(std::initializer_list<Value> values)
    {
        Base::operator=(values);
        return *this;
    }
    ~Array() = default;
    void swap(Array& other);
    friend void swap(Array& a, Array& b) { a.swap(b); }
};

// One member of an object. The key is fixed once made; the value may change.
class Member {
public:
    Member(std::string_view key, Value value) : key_(key), value(std::move(value)) {}
    std::string_view key() const noexcept { return key_.as_string(); }

private:
    template <typename... Args> static void construct_in(detail::Arena* arena, Member* slot, Args&&... args);
    template <typename Key, typename Val>
    static void place_parts(detail::Arena* arena, unsigned char* raw, Key&& key, Val&& value);
    template <typename T> friend class detail::DocAllocator;
    friend class DocumentBuilder;
    friend class Object;
    friend class Value;

    Value key_;

public:
    Value value;
};

class Object {
    using Members = std::vector<Member, detail::DocAllocator<Member>>;
    using IndexAllocator = detail::DocAllocator<std::uint32_t>;

public:
    using const_iterator = Members::const_iterator;
    using iterator = Members::iterator;

    Object() = default;
    Object(std::initializer_list<std::pair<std::string_view, Value>> members);
    Object(const Object& other);
    // Takes the members; an object inside a document is copied out instead.
    Object(Object&& other);
    Object& operator=(const Object& other);
    Object& operator=(Object&& other);
    ~Object();

    std::size_t size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }
    const_iterator begin() const noexcept { return members_.begin(); }
    const_iterator end() const noexcept { return members_.end(); }
    // Values may be changed through these; keys may not.
    iterator begin() noexcept { return members_.begin(); }
    iterator end() noexcept { return members_.end(); }
    const Member& at(std::size_t i) const { return members_.at(i); }
    Member& at(std::size_t i) { return members_.at(i); }

    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    // Position of the member, or size() when absent.
    std::size_t index_of(std::string_view key) const noexcept;

    // Sets the member: an existing one keeps its place, a new one goes last.
    Value& set(std::string_view key, Value value);
    // Removes the member; returns whether there was one.
    bool remove(std::string_view key);
    void reserve(std::size_t n) { members_.reserve(n); }

    // An object made of these members in order, moved out of the range; a repeated key keeps the
    // first one's place and takes the last value.
    static Object from_members(Member* first, Member* last);

private:
    explicit Object(detail::Arena* arena) : members_(Members::allocator_type(arena)) {}
    // Raw members already made for this arena, taken as they are.
    template <std::size_t Size>
    Object(detail::AdoptIterator<Size> first, detail::AdoptIterator<Size> last, detail::Arena* arena)
        : members_(first, last, Members::allocator_type(arena))
    {
    }
    // Fills this (empty) object from the range; `adopt` places members made in this object's
    // arena as they are. `distinct`: the caller knows no key comes twice in the range.
    void take_members(Member* first, Member* last, bool adopt, bool distinct = false);
    void rebuild_index() const;
    void index_insert(std::uint32_t position) const;
    IndexAllocator index_allocator() const noexcept { return IndexAllocator(members_.get_allocator().arena()); }
    bool index_current() const noexcept { return index_ != nullptr && index_[1] != 0; }
    // Marks the table out of date; one in an arena is kept for the next rebuild to reuse.
    void invalidate_index() noexcept;
    // Gives the table up: back to the heap, or left in the arena.
    void release_index() const noexcept;
    // A copy of `other`'s table, if current, in this object's memory.
    void copy_index_from(const Object& other);

    friend class Value;
    friend class DocumentBuilder;
    friend class detail::Arena;

    Members members_;
    // Open-addressing table of member positions + 1 (0 = free), kept only for larger objects and
    // where the members are: its capacity, whether it is current, then the slots. One pointer
    // keeps the node small for the many objects that never have one.
    mutable std::uint32_t* index_ = nullptr;
};

template <typename T>
template <typename U, typename... Args>
void detail::DocAllocator<T>::construct(U* p, Args&&... args)
{
    if constexpr (std::is_same_v<U, Value> || std::is_same_v<U, Member>) {
        if constexpr (sizeof...(Args) == 1 &&
                      (std::is_same_v<std::decay_t<Args>, detail::Adopt> && ...)) {
            // Raw bits already made for this place.
            std::memcpy(static_cast<void*>(p), detail::adopted(args...), sizeof(U));
        } else if (arena_ != nullptr) {
            U::construct_in(arena_, p, std::forward<Args>(args)...);
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    } else {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
}

template <typename... Args>
void Value::construct_in(detail::Arena* arena, Value* slot, Args&&... args)
{
    if constexpr (sizeof...(Args) == 1 && (std::is_same_v<std::remove_cvref_t<Args>, Value> && ...)) {
        if constexpr ((std::is_rvalue_reference_v<Args&&> && ...) && !(std::is_const_v<std::remove_reference_t<Args>> && ...))
            place_taking(arena, slot, args...);
        else
            place(arena, slot, args...);
    } else {
        Value made(std::forward<Args>(args)...);
        place_taking(arena, slot, made);
    }
}

template <typename... Args>
void Member::construct_in(detail::Arena* arena, Member* slot, Args&&... args)
{
    auto* raw = reinterpret_cast<unsigned char*>(slot);
    static_assert(sizeof(Member) == 2 * sizeof(Value));
    if constexpr (sizeof...(Args) == 1 && (std::is_same_v<std::remove_cvref_t<Args>, Member> && ...)) {
        auto& source = (args, ...);
        if constexpr ((std::is_rvalue_reference_v<Args&&> && ...) && !(std::is_const_v<std::remove_reference_t<Args>> && ...)) {
            Value::place_taking(arena, reinterpret_cast<Value*>(raw), source.key_);
            Value::place_taking(arena, reinterpret_cast<Value*>(raw + sizeof(Value)), source.value);
        } else {
            Value::place(arena, reinterpret_cast<Value*>(raw), source.key_);
            Value::place(arena, reinterpret_cast<Value*>(raw + sizeof(Value)), source.value);
        }
    } else {
        // Key and value straight into their places: a temporary member would own the value, and
        // may own the very document this member goes into.
        static_assert(sizeof...(Args) == 2, "a member is made of a key and a value");
        place_parts(arena, raw, std::forward<Args>(args)...);
    }
}

template <typename Key, typename Val>
void Member::place_parts(detail::Arena* arena, unsigned char* raw, Key&& key, Val&& value)
{
    Value::construct_in(arena, reinterpret_cast<Value*>(raw), std::string_view(key));
    Value::construct_in(arena, reinterpret_cast<Value*>(raw + sizeof(Value)), std::forward<Val>(value));
}

// Numbers by exact value across integers and floats (1 == 1.0; 2^53+1 != 2^53 as a float). NaN
// equals nothing. False when either value is no number.
bool same_number(const Value& a, const Value& b);

// Structural equality: same types, same member order; NaN equals NaN, -0.0 only equals -0.0.
bool identical(const Value& a, const Value& b);

// ---- Reading ---------------------------------------------------------------------------------

// A refusal of the reader: what was wrong, and where (1-based line and column in characters).
class ParseError : public std::runtime_error {
public:
    ParseError(std::string what_went_wrong, std::size_t line, std::size_t column,
               std::size_t offset);
    const std::string& reason() const noexcept { return reason_; }
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }
    std::size_t offset() const noexcept { return offset_; }

private:
    std::string reason_;
    std::size_t line_;
    std::size_t column_;
    std::size_t offset_;
};

// Parses UTF-8 JSON text (with NaN, Infinity and -Infinity). Throws ParseError.
Value parse(std::string_view text);

// The same for text the caller gives up: on large inputs the memory of the part already read is
// handed back to the system while the document grows, so a big show does not need room for the
// file and the document at once.
Value parse_consuming(std::string text);

// ---- Writing ---------------------------------------------------------------------------------

// A document that cannot be written (a string holding an unpaired surrogate).
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives the writer's output in chunks.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const char* data, std::size_t size) = 0;
};

enum class Form { compact, indented };

// Streams the value through a fixed buffer into the sink. Throws WriteError.
void write(const Value& value, Form form, std::string_view newline, Sink& sink);

// The compact text: no white space between tokens.
std::string to_compact(const Value& value);
// The indented text (two spaces per level) with the given line break.
std::string to_indented(const Value& value, std::string_view newline = "\n");

// Shortest text that reads back as the same double, in the show file notation (1.0, 1e-05,
// 1e+16, NaN, Infinity, -Infinity, -0.0).
std::string format_double(double d);

// ---- Exchanging values in place ---------------------------------------------------------------

// Exchanges the contents of two values, neither of which may hold the other. Two values in the
// same document's arena, or two free-standing values, trade their payloads without copying
// anything; any other pair (two documents, a document and a free value) is exchanged by copies,
// as the ownership rules above require.
void swap_in_document(Value& a, Value& b);

// The bytes a document's arena has taken, when `root` owns a document; else 0. A document that is
// changed and changed back keeps what the changes took, which this shows.
std::size_t document_bytes(const Value& root) noexcept;

}  // namespace velkin::json
