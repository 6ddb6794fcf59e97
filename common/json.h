// The show document: an order-keeping JSON tree that never loses what the file said.
//
// Integers of any length are exact (int64 inline, longer ones as their decimal digits), floats are
// doubles, truth values are a type of their own. Strings hold UTF-8; a string read from an escape
// with an unpaired surrogate keeps it (as the three-byte WTF-8 form), and writing such a string
// fails. Objects keep insertion order: setting an existing member keeps its place, a new member
// goes last. A Value is 16 bytes; strings up to 14 bytes live inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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
using Array = std::vector<Value>;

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
    static Value array() { return Value(Array{}); }
    static Value object();

    Value(const Value& other);  // deep copy
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept
    {
        if (this != &other) {
            // Take the payload first: `other` may live inside this value's own tree.
            unsigned char taken[16];
            std::memcpy(taken, other.raw_, sizeof taken);
            other.set_kind(Kind::null);
            if (kind() >= Kind::bigint)
                destroy();
            std::memcpy(raw_, taken, sizeof raw_);
        }
        return *this;
    }
    ~Value()
    {
        if (kind() >= Kind::bigint)
            destroy();
    }

    Type type() const noexcept
    {
        constexpr Type BY_KIND[] = {Type::null,   Type::boolean, Type::boolean, Type::integer,
                                    Type::floating, Type::string, Type::integer, Type::string,
                                    Type::array,  Type::object};
        return BY_KIND[raw_[15]];
    }
    bool is_null() const noexcept { return kind() == Kind::null; }
    bool is_bool() const noexcept { return kind() == Kind::false_ || kind() == Kind::true_; }
    bool is_integer() const noexcept { return kind() == Kind::int64 || kind() == Kind::bigint; }
    bool is_float() const noexcept { return kind() == Kind::float_; }
    bool is_number() const noexcept { return is_integer() || is_float(); }
    bool is_string() const noexcept
    {
        return kind() == Kind::short_string || kind() == Kind::long_string;
    }
    bool is_array() const noexcept { return kind() == Kind::array; }
    bool is_object() const noexcept { return kind() == Kind::object; }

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
        if (kind() != Kind::long_string)
            wrong_type("a string");
        const char* p;
        std::uint32_t n;
        std::memcpy(&p, raw_, sizeof p);
        std::memcpy(&n, raw_ + 8, sizeof n);
        return {p, n};
    }
    const Array& as_array() const
    {
        if (!is_array())
            wrong_type("an array");
        Array* p;
        std::memcpy(&p, raw_, sizeof p);
        return *p;
    }
    Array& as_array();
    const Object& as_object() const
    {
        if (!is_object())
            wrong_type("an object");
        Object* p;
        std::memcpy(&p, raw_, sizeof p);
        return *p;
    }
    [[noreturn]] static void wrong_type(const char* wanted);
    Object& as_object();

    // Object members; find returns nullptr when this is no object or lacks the key.
    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;

    // "Empty" as a show file's optional members use it: null, false, a number equal to zero, an
    // empty string, array or object.
    bool is_empty_like() const noexcept;

private:
    // Kinds from bigint on own heap memory.
    enum class Kind : std::uint8_t {
        null, false_, true_, int64, float_, short_string, bigint, long_string, array, object
    };
    static constexpr std::size_t SHORT_CAPACITY = 14;

    Kind kind() const noexcept { return static_cast<Kind>(raw_[15]); }
    void set_kind(Kind k) noexcept { raw_[15] = static_cast<unsigned char>(k); }
    void init_int(std::int64_t v) noexcept;
    void init_heap_text(Kind k, std::string_view text);
    template <typename T> T load() const noexcept;
    template <typename T> void store(T v) noexcept;
    std::string_view heap_text() const noexcept;
    void destroy() noexcept;
    void copy_from(const Value& other);

    friend class Object;
    friend class Member;
    friend bool same_number(const Value&, const Value&);

    alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Value) == 16);

// One member of an object. The key is fixed once made; the value may change.
class Member {
public:
    Member(std::string_view key, Value value) : key_(key), value(std::move(value)) {}
    std::string_view key() const noexcept { return key_.as_string(); }

private:
    Value key_;

public:
    Value value;
};

class Object {
public:
    using const_iterator = std::vector<Member>::const_iterator;
    using iterator = std::vector<Member>::iterator;

    Object() = default;
    Object(std::initializer_list<std::pair<std::string_view, Value>> members);
    Object(const Object& other);
    Object(Object&&) noexcept = default;
    Object& operator=(const Object& other);
    Object& operator=(Object&&) noexcept = default;
    ~Object() = default;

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
    void rebuild_index() const;
    void index_insert(std::uint32_t position) const;

    std::vector<Member> members_;
    // Open-addressing table of member positions + 1 (0 = free); kept only for larger objects.
    mutable std::vector<std::uint32_t> index_;
};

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

}  // namespace velkin::json
