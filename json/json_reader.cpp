// SPDX-License-Identifier: MIT
// The show file reader: strict JSON plus NaN, Infinity and -Infinity, UTF-8 only, exact integers.
// Recursive descent bounded by MAX_DEPTH; every refusal names the line and column.
#include "json/json.h"
#include "json/json_arena.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkin::json {

namespace {

std::string position_text(std::size_t line, std::size_t column)
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

ParseError::ParseError(std::string what_went_wrong, std::size_t line, std::size_t column,
                       std::size_t offset)
    : std::runtime_error(what_went_wrong + " (" + position_text(line, column) + ")"),
      reason_(std::move(what_went_wrong)),
      line_(line),
      column_(column),
      offset_(offset)
{
}

namespace {

// Length of the valid UTF-8 sequence starting at p (1-4), or 0 when it is not valid UTF-8
// (overlong forms, surrogates and code points beyond U+10FFFF included).
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char c = p[0];
    const std::size_t avail = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < avail && p[i] >= lo && p[i] <= hi;
    };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

void append_utf8(std::string& out, std::uint32_t cp)
{
    // Lone surrogates (from escapes) take the same three-byte form; the writer refuses them.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint64_t load_word(const unsigned char* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// Counts the bytes in [first, last) for which flag(word) sets the high bit, eight at a time:
// flagged lanes are summed per byte (at most 255 words between two horizontal sums).
template <typename Flag>
std::size_t count_flagged(const unsigned char* first, const unsigned char* last, Flag flag) noexcept
{
    std::size_t total = 0;
    while (last - first >= 8) {
        std::uint64_t lanes = 0;
        for (int i = 0; i < 255 && last - first >= 8; ++i, first += 8)
            lanes += (flag(load_word(first)) & HIGHS) >> 7;
        const std::uint64_t pairs = (lanes & 0x00FF00FF00FF00FFull) + ((lanes >> 8) & 0x00FF00FF00FF00FFull);
        total += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
    }
    for (; first != last; ++first) {
        std::uint64_t one = *first;
        total += static_cast<std::size_t>((flag(one) & 0x80) >> 7);
    }
    return total;
}

// How many UTF-8 characters start in [first, last): every byte but continuation bytes.
std::size_t count_characters(const unsigned char* first, const unsigned char* last) noexcept
{
    const auto continuation = count_flagged(first, last, [](std::uint64_t v) { return v & ~(v << 1); });
    return static_cast<std::size_t>(last - first) - continuation;
}

// Member names seen so far in an object, as two bits each of 256: a name met again always finds
// its two bits taken, so only then is it compared with the names before it. Made while a name's
// bytes are at hand, so the object needs no second pass over its names to know they differ.
class NameFilter {
public:
    // Objects with more members than this are left to the object's own check, which indexes them.
    static constexpr std::size_t MOST_NAMES = 32;

    // The bits of a name from its length and its first and last (up to) eight bytes, given as
    // loaded: `head` holds the first min(n, 8) bytes and zeros, `tail` the last eight when n > 8.
    static unsigned bits(std::uint64_t head, std::uint64_t tail, std::size_t n) noexcept
    {
        // One multiplication: its top bits depend on every bit below them.
        const std::uint64_t h = (head ^ std::rotl(tail, 29) ^ n) * 0x9E3779B97F4A7C15ull;
        return static_cast<unsigned>(h >> 48);  // two bytes: two bits
    }
    static unsigned bits(std::string_view name) noexcept
    {
        std::uint64_t head = 0, tail = 0;
        std::memcpy(&head, name.data(), std::min<std::size_t>(name.size(), 8));
        if (name.size() > 8)
            std::memcpy(&tail, name.data() + name.size() - 8, 8);
        return bits(head, tail, name.size());
    }
    // Whether both bits are already taken; takes them.
    bool maybe_seen(unsigned two) noexcept
    {
        const unsigned a = two >> 8, b = two & 255u;
        const bool both = ((seen_[a >> 6] >> (a & 63u)) & (seen_[b >> 6] >> (b & 63u)) & 1u) != 0;
        seen_[a >> 6] |= std::uint64_t{1} << (a & 63u);
        seen_[b >> 6] |= std::uint64_t{1} << (b & 63u);
        return both;
    }

private:
    std::uint64_t seen_[4] = {0, 0, 0, 0};
};

// Bits of a value under construction: moved about by copying, never destroyed (everything the
// reader makes lives in the document's arena or inside the bits themselves).
struct RawValue {
    alignas(Value) unsigned char bytes[sizeof(Value)];
};
struct RawMember {
    alignas(Member) unsigned char bytes[sizeof(Member)];
};

}  // namespace

// Makes the reader's values straight into the document's arena.
class DocumentBuilder {
public:
    static constexpr std::size_t SHORT_CAPACITY = Value::SHORT_CAPACITY;
    static void string(detail::Arena& arena, Value& out, std::string_view s)
    {
        if (s.size() <= Value::SHORT_CAPACITY)
            out.init_short(s);
        else
            out.init_arena_text(&arena, Value::Kind::doc_string, s);
    }
    // A string of n <= 14 bytes from 16 readable bytes at p; the bytes after it are left as read.
    static void short_string(Value& out, const unsigned char* p, std::size_t n) noexcept
    {
        std::memcpy(out.raw_, p, 16);
        out.raw_[14] = static_cast<unsigned char>(n);
        out.set_kind(Value::Kind::short_string);
    }
    static void big_integer(detail::Arena& arena, Value& out, std::string_view text)
    {
        out.init_arena_text(&arena, Value::Kind::doc_bigint, text);
    }
    static void array(detail::Arena& arena, Value& out, const RawValue* first, const RawValue* last)
    {
        auto* node = arena.make<Array>(detail::AdoptIterator<sizeof(RawValue)>(first),
                                       detail::AdoptIterator<sizeof(RawValue)>(last), Array::allocator_type(&arena));
        out.store(node);
        out.set_kind(Value::Kind::doc_array);
    }
    // `distinct`: no name comes twice among the members (the reader knows it from its filter).
    static void object(detail::Arena& arena, Value& out, RawMember* first, RawMember* last,
                       bool distinct)
    {
        auto* node = arena.make<Object>(&arena);
        node->take_members(reinterpret_cast<Member*>(first), reinterpret_cast<Member*>(last), true,
                           distinct);
        out.store(node);
        out.set_kind(Value::Kind::doc_object);
    }
    static void move_bits(Value& from, void* to) noexcept
    {
        std::memcpy(to, from.raw_, sizeof from.raw_);
        from.set_kind(Value::Kind::null);
    }
    static void move_bits(Value& from, Value& to) noexcept
    {
        move_bits(from, static_cast<void*>(to.raw_));
    }
    // The finished document: a container takes over the arena; a lone string or number is
    // copied out of it.
    static Value finish(std::unique_ptr<detail::Arena> arena, Value& top)
    {
        if (top.kind() == Value::Kind::doc_array || top.kind() == Value::Kind::doc_object) {
            top.set_kind(top.kind() == Value::Kind::doc_array ? Value::Kind::root_array
                                                               : Value::Kind::root_object);
            arena.release();
            return std::move(top);
        }
        return Value(top);
    }
};

namespace {

class Reader {
public:
    Reader(std::string_view text, bool consumable)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())),
          p_(begin_),
          end_(begin_ + text.size()),
          line_start_(begin_),
          column_mark_(begin_),
          released_(begin_),
          consumable_(consumable)
    {
    }

    Value document()
    {
        auto arena = std::make_unique<detail::Arena>();
        arena_ = arena.get();
        Value top;
        document(top);
        return DocumentBuilder::finish(std::move(arena), top);
    }

private:
    void document(Value& top)
    {
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            fail_at(p_, "The file begins with a byte-order mark (BOM); show files must be UTF-8 "
                        "without one");
        skip_ws();
        if (p_ == end_)
            fail_at(p_, begin_ == end_ ? "The file is empty" : "The file holds only white space");
        value(top, 0);
        skip_ws();
        if (p_ != end_)
            fail_unexpected("Unexpected text after the end of the JSON value");
    }

    // Column of `at` on the current line (line breaks are counted by skip_ws, the only place
    // they may stand). Columns count characters, not bytes.
    std::size_t column_at(const unsigned char* at) const noexcept
    {
        if (line_start_ >= column_mark_)
            return 1 + count_characters(line_start_, at);
        // The line began in memory already handed back: continue from the remembered column.
        return column_at_mark_ + count_characters(column_mark_, at);
    }

    [[noreturn]] void fail_at(const unsigned char* at, const std::string& message) const
    {
        throw ParseError(message, line_, column_at(at), static_cast<std::size_t>(at - begin_));
    }

    // With a consumable input, gives the memory of what was read back to the system.
    void maybe_release() noexcept
    {
#if defined(__linux__)
        constexpr std::ptrdiff_t STEP = 16 * 1024 * 1024;
        if (!consumable_ || p_ - column_mark_ < STEP)
            return;
        column_at_mark_ = column_at(p_);
        column_mark_ = p_;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto from = (reinterpret_cast<std::uintptr_t>(released_) + page - 1) & ~(page - 1);
        const auto to = reinterpret_cast<std::uintptr_t>(p_) & ~(page - 1);
        if (to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        released_ = reinterpret_cast<const unsigned char*>(to);
#endif
    }

    // A refusal at the current character, describing it.
    [[noreturn]] void fail_unexpected(const std::string& message) const
    {
        if (p_ == end_)
            fail_at(p_, message + ": the file ends too early");
        const unsigned char c = *p_;
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence_length(p_, end_);
            if (n == 0)
                fail_at(p_, "The file is not valid UTF-8 text: unexpected byte 0x" + hex2(c));
            fail_at(p_, message + ": unexpected '" +
                            std::string(reinterpret_cast<const char*>(p_), n) + "'");
        }
        if (c < 0x20)
            fail_at(p_, message + ": unexpected control character 0x" + hex2(c));
        const std::string shown(1, static_cast<char>(c));
        fail_at(p_, message + ": unexpected " + (c == '\'' ? "\"'\"" : "'" + shown + "'"));
    }

    static std::string hex2(unsigned char c)
    {
        const char* digits = "0123456789ABCDEF";
        return {digits[c >> 4], digits[c & 15]};
    }

    void skip_ws() noexcept
    {
        // Most calls stand at a token already.
        if (p_ != end_ && *p_ > ' ')
            return;
        while (p_ != end_) {
            const unsigned char c = *p_;
            if (c == ' ') {
                // Indented files are mostly runs of spaces: a block at a time, and the rest of a
                // run in one step from the position of the first other byte.
                while (end_ - p_ >= BLOCK) {
                    const auto other = others_than_space(p_);
                    if (other != 0) {
                        p_ += first_flagged(other);
                        if (*p_ > ' ')
                            return;
                        break;
                    }
                    p_ += BLOCK;
                }
                while (p_ != end_ && *p_ == ' ')
                    ++p_;
            } else if (c == '\n') {
                ++p_;
                ++line_;
                line_start_ = p_;
            } else if (c == '\r') {
                // CR LF and a lone CR each end a line.
                ++p_;
                if (p_ == end_ || *p_ != '\n') {
                    ++line_;
                    line_start_ = p_;
                }
            } else if (c == '\t') {
                ++p_;
            } else {
                return;
            }
        }
    }

    static std::uint64_t load8(const unsigned char* p) noexcept
    {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // High bit set in each byte that is '"', '\\', a control character or non-ASCII; bytes after
    // the first flagged one may be flagged wrongly, the first one never is.
    static std::uint64_t special8(std::uint64_t v) noexcept
    {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        const std::uint64_t quote = v ^ (ones * '"');
        const std::uint64_t backslash = v ^ (ones * '\\');
        // Exact "has a zero byte" and "has a byte below 0x20" tests; a set high bit is non-ASCII.
        const std::uint64_t special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                      ((v - ones * 0x20) & ~v) | v;
        return special & highs;
    }

#if defined(__SSE2__)
    // Blocks of sixteen bytes, one flag bit per byte.
    static constexpr std::ptrdiff_t BLOCK = 16;
    static unsigned others_than_space(const unsigned char* p) noexcept
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) ^ 0xFFFFu;
    }
    // '"', '\\', a control character or non-ASCII: the signed comparison catches the last two.
    static unsigned string_specials(const unsigned char* p) noexcept
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
            _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }
    static std::size_t first_flagged(unsigned bits) noexcept { return static_cast<std::size_t>(std::countr_zero(bits)); }
#else
    // Words of eight bytes, the high bit of each flagged byte set; bytes after the first flagged
    // one may be flagged wrongly.
    static constexpr std::ptrdiff_t BLOCK = 8;
    static std::uint64_t others_than_space(const unsigned char* p) noexcept
    {
        return load8(p) ^ 0x2020202020202020ull;
    }
    static std::uint64_t string_specials(const unsigned char* p) noexcept { return special8(load8(p)); }
    static std::size_t first_flagged(std::uint64_t bits) noexcept
    {
        if constexpr (std::endian::native == std::endian::little)
            return static_cast<std::size_t>(std::countr_zero(bits)) / 8;
        else
            return static_cast<std::size_t>(std::countl_zero(bits)) / 8;
    }
#endif

    bool match_word(std::string_view word) noexcept
    {
        if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
            std::memcmp(p_, word.data(), word.size()) == 0) {
            p_ += word.size();
            return true;
        }
        return false;
    }

    // Reads a value into `out` (null before).
    void value(Value& out, int depth)
    {
        if (p_ == end_)
            fail_unexpected("Expected a value");
        switch (*p_) {
        case '{': object(out, depth + 1); return;
        case '[': array(out, depth + 1); return;
        case '"': DocumentBuilder::string(*arena_, out, string()); return;
        case 't':
            if (match_word("true")) {
                put(out, true);
                return;
            }
            break;
        case 'f':
            if (match_word("false")) {
                put(out, false);
                return;
            }
            break;
        case 'n':
            if (match_word("null"))
                return;
            break;
        case 'N':
            if (match_word("NaN")) {
                put(out, std::numeric_limits<double>::quiet_NaN());
                return;
            }
            break;
        case 'I':
            if (match_word("Infinity")) {
                put(out, std::numeric_limits<double>::infinity());
                return;
            }
            break;
        case '-':
            if (p_ + 1 != end_ && p_[1] == 'I') {
                ++p_;
                if (match_word("Infinity")) {
                    put(out, -std::numeric_limits<double>::infinity());
                    return;
                }
                --p_;
                break;
            }
            number(out);
            return;
        default:
            if (*p_ >= '0' && *p_ <= '9') {
                number(out);
                return;
            }
            break;
        }
        fail_unexpected("Expected a value");
    }

    void enter(int depth) const
    {
        if (depth > MAX_DEPTH)
            fail_at(p_, "Nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
    }

    // Inline values are made in place: `out` is null, with nothing to free.
    template <typename T> static void put(Value& out, T v) noexcept
    {
        ::new (static_cast<void*>(&out)) Value(v);
    }

    // One half of a member on the stack: 0 the key, 1 the value.
    Value& member_part(std::size_t slot, int part) noexcept
    {
        return *std::launder(reinterpret_cast<Value*>(members_[slot].bytes + part * sizeof(Value)));
    }

    // A value that is no container, the common kinds without the general dispatch.
    void scalar(Value& out, int depth)
    {
        if (p_ != end_) {
            const unsigned char c = *p_;
            if (c >= '0' && c <= '9') {
                number(out);
                return;
            }
            if (c == '"') {
                DocumentBuilder::string(*arena_, out, string());
                return;
            }
        }
        value(out, depth);
    }

    // A member name at its opening quote; returns its NameFilter bits. A short plain one (most
    // are) is taken in one block.
    unsigned key(Value& out)
    {
        if (end_ - p_ >= 17) {
            const auto special = string_specials(p_ + 1);
            if (special != 0) {
                const std::size_t n = first_flagged(special);
                if (n <= DocumentBuilder::SHORT_CAPACITY && p_[1 + n] == '"') {
                    const unsigned char* name = p_ + 1;
                    DocumentBuilder::short_string(out, name, n);
                    p_ += n + 2;
                    // The bytes after a name of fewer than eight are no part of it: masked off.
                    std::uint64_t head = 0;
                    if (n >= 8) {
                        head = load8(name);
                    } else if (n > 0) {
                        const std::uint64_t first_n = std::endian::native == std::endian::little
                                                          ? (std::uint64_t{1} << (8 * n)) - 1
                                                          : ~(~std::uint64_t{0} >> (8 * n));
                        head = load8(name) & first_n;
                    }
                    return NameFilter::bits(head, n > 8 ? load8(name + n - 8) : 0, n);
                }
            }
        }
        const std::string_view name = string();
        DocumentBuilder::string(*arena_, out, name);
        return NameFilter::bits(name);
    }

    // Whether the name of member `slot` is the name of one before it in the object from `base`.
    bool name_repeated(std::size_t base, std::size_t slot) noexcept
    {
        const std::string_view name = member_part(slot, 0).as_string();
        for (std::size_t i = base; i < slot; ++i)
            if (member_part(i, 0).as_string() == name)
                return true;
        return false;
    }

    void object(Value& out, int depth)
    {
        enter(depth);
        ++p_;  // '{'
        skip_ws();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            DocumentBuilder::object(*arena_, out, nullptr, nullptr, true);
            return;
        }
        // Members collect on a stack shared by all levels, so each object is allocated once, at
        // its final size.
        const std::size_t base = members_.size();
        NameFilter names;
        bool distinct = true;
        for (;;) {
            if (p_ == end_ || *p_ != '"')
                fail_unexpected("Expected a member name in double quotes");
            // The key is stored before its value is read: the view may point into the scratch
            // buffer, or into input that a long value lets the reader hand back.
            // Values are made in their final place where they can be: building one aside and
            // copying it costs a stalled load of bytes just stored.
            const std::size_t slot = members_.size();
            members_.emplace_back();  // zeros: a null key and value
            const unsigned name_bits = key(member_part(slot, 0));
            if (distinct && (slot - base >= NameFilter::MOST_NAMES ||
                             (names.maybe_seen(name_bits) && name_repeated(base, slot))))
                distinct = false;
            if (p_ == end_ || *p_ != ':') {
                skip_ws();
                if (p_ == end_ || *p_ != ':')
                    fail_unexpected("Expected ':' after the member name");
            }
            ++p_;
            // Mostly one space, as both written forms have it.
            if (p_ != end_ && *p_ == ' ')
                ++p_;
            skip_ws();
            if (p_ != end_ && (*p_ == '{' || *p_ == '[')) {
                // The stacks may move while a container is read.
                Value v;
                value(v, depth);
                DocumentBuilder::move_bits(v, member_part(slot, 1));
            } else {
                scalar(member_part(slot, 1), depth);
            }
            skip_ws();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                skip_ws();
                maybe_release();
                continue;
            }
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                DocumentBuilder::object(*arena_, out, members_.data() + base,
                                        members_.data() + members_.size(), distinct);
                members_.resize(base);
                return;
            }
            fail_unexpected("Expected ',' or '}' in an object");
        }
    }

    void array(Value& out, int depth)
    {
        enter(depth);
        ++p_;  // '['
        skip_ws();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            DocumentBuilder::array(*arena_, out, nullptr, nullptr);
            return;
        }
        const std::size_t base = items_.size();
        for (;;) {
            if (p_ != end_ && (*p_ == '{' || *p_ == '[')) {
                Value v;
                value(v, depth);
                items_.emplace_back();
                DocumentBuilder::move_bits(v, static_cast<void*>(items_.back().bytes));
            } else {
                items_.emplace_back();  // zeros: null
                scalar(*std::launder(reinterpret_cast<Value*>(items_.back().bytes)), depth);
            }
            skip_ws();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                skip_ws();
                maybe_release();
                continue;
            }
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                DocumentBuilder::array(*arena_, out, items_.data() + base,
                                       items_.data() + items_.size());
                items_.resize(base);
                return;
            }
            fail_unexpected("Expected ',' or ']' in an array");
        }
    }

    // Reads a string at the opening quote. The view points into the input when the string has no
    // escapes, else into scratch_; it is valid until the next call.
    std::string_view string()
    {
        const unsigned char* start = ++p_;
        const unsigned char* run = start;  // first byte not yet in scratch_ (after an escape)
        bool escaped = false;
        for (;;) {
            // To the next byte that needs a look, a block at a time.
            for (;;) {
                if (end_ - p_ >= BLOCK) {
                    const auto special = string_specials(p_);
                    if (special == 0) {
                        p_ += BLOCK;
                        continue;
                    }
                    p_ += first_flagged(special);
                    break;
                }
                while (p_ != end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20 && *p_ < 0x80)
                    ++p_;
                break;
            }
            if (p_ == end_)
                fail_at(start - 1, "A string is not closed");
            const unsigned char c = *p_;
            if (c == '"') {
                const std::size_t n = static_cast<std::size_t>(p_ - run);
                ++p_;
                if (!escaped)
                    return {reinterpret_cast<const char*>(start), n};
                scratch_.append(reinterpret_cast<const char*>(run), n);
                return scratch_;
            }
            if (c == '\\') {
                if (!escaped) {
                    scratch_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
                    escaped = true;
                } else {
                    scratch_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
                }
                escape();
                run = p_;
                continue;
            }
            if (c < 0x20)
                fail_at(p_, "Control character 0x" + hex2(c) +
                                " inside a string; it must be written as an escape such as \\n");
            const std::size_t n = utf8_sequence_length(p_, end_);
            if (n == 0)
                fail_at(p_, "The file is not valid UTF-8 text: unexpected byte 0x" + hex2(c));
            p_ += n;
        }
    }

    int hex_value(unsigned char c) const noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits after "\u" at p_ (pointing at the backslash).
    std::uint32_t unicode_escape()
    {
        const unsigned char* at = p_;
        if (end_ - p_ < 6)
            fail_at(at, "Invalid \\uXXXX escape");
        std::uint32_t cp = 0;
        for (int i = 2; i < 6; ++i) {
            const int h = hex_value(p_[i]);
            if (h < 0)
                fail_at(at, "Invalid \\uXXXX escape");
            cp = cp * 16 + static_cast<std::uint32_t>(h);
        }
        p_ += 6;
        return cp;
    }

    void escape()
    {
        if (p_ + 1 == end_)
            fail_at(p_, "A string is not closed");
        const unsigned char e = p_[1];
        char simple = 0;
        switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': {
            std::uint32_t cp = unicode_escape();
            if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
                const unsigned char* second = p_;
                const std::uint32_t low = unicode_escape();
                if (low >= 0xDC00 && low <= 0xDFFF)
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                else
                    p_ = second;  // not a pair: the second escape stands on its own
            }
            append_utf8(scratch_, cp);
            return;
        }
        default: fail_at(p_, "Invalid escape in a string");
        }
        scratch_ += simple;
        p_ += 2;
    }

    // Reads a run of digits onto `value` (value * 10^n + digits); wraps silently beyond 19
    // digits, which the callers check by counting. (Eight digits at a time in one word costs more
    // than it saves: most runs are two digits long.)
    std::uint64_t digits(std::uint64_t value) noexcept
    {
        for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_)
            value = value * 10 + (*p_ - '0');
        return value;
    }

    void number(Value& out)
    {
        const unsigned char* start = p_;
        if (*p_ == '-')
            ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9')
            fail_unexpected("Expected a digit");
        const unsigned char* int_start = p_;
        // The digits as one integer while they are read; exact while there are at most 19.
        std::uint64_t mantissa = 0;
        if (*p_ == '0')
            ++p_;
        else
            mantissa = digits(mantissa);
        const std::size_t int_digits = static_cast<std::size_t>(p_ - int_start);
        std::size_t fraction_digits = 0;
        bool is_float = false;
        bool has_exponent = false;
        if (p_ != end_ && *p_ == '.' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9') {
            is_float = true;
            const unsigned char* fraction = ++p_;
            mantissa = digits(mantissa);
            fraction_digits = static_cast<std::size_t>(p_ - fraction);
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            const unsigned char* q = p_ + 1;
            if (q != end_ && (*q == '+' || *q == '-'))
                ++q;
            if (q != end_ && *q >= '0' && *q <= '9') {
                is_float = true;
                has_exponent = true;
                p_ = q;
                while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                    ++p_;
            }
        }
        const bool negative = *start == '-';
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(p_);
        if (!is_float) {
            if (int_digits <= 18) {
                const auto v = static_cast<std::int64_t>(mantissa);
                put(out, negative ? -v : v);
                return;
            }
            if (int_digits > MAX_INTEGER_DIGITS)
                fail_at(start, "Integer with more than " + std::to_string(MAX_INTEGER_DIGITS) +
                                   " digits");
            // Beyond 18 digits: exact as text unless it still fits in 64 bits.
            Value small = Value::integer_from_text({first, static_cast<std::size_t>(last - first)});
            if (small.fits_int64())
                put(out, small.as_int64());
            else
                DocumentBuilder::big_integer(*arena_, out, {first, static_cast<std::size_t>(last - first)});
            return;
        }
        // The common case, a few digits without an exponent: the mantissa and the power of ten
        // are exact doubles, so one correctly rounded division gives the correctly rounded value.
        static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (!has_exponent && int_digits + fraction_digits <= 19 && fraction_digits <= 22 &&
            mantissa <= (std::uint64_t{1} << 53)) {
            const double d = static_cast<double>(mantissa) / POW10[fraction_digits];
            put(out, negative ? -d : d);
            return;
        }
        double d = 0;
        auto [end, ec] = std::from_chars(first, last, d);
        if (ec == std::errc::result_out_of_range)
            d = out_of_range_value(start, int_start);
        else if (ec != std::errc() || end != last)
            fail_at(start, "Invalid number");
        put(out, d);
    }

    // A number beyond the double range becomes an infinity; one too small for it, zero.
    double out_of_range_value(const unsigned char* start, const unsigned char* int_start) const
    {
        const bool negative = *start == '-';
        // Decimal position of the first non-zero digit relative to the point, plus the exponent.
        long long magnitude = 0;
        const unsigned char* q = int_start;
        long long position = 0;
        bool found = false;
        while (q != p_ && *q >= '0' && *q <= '9') {
            if (!found && *q != '0') {
                found = true;
                magnitude = 0;
            }
            if (found)
                ++magnitude;
            ++q;
        }
        if (q != p_ && *q == '.') {
            ++q;
            while (q != p_ && *q >= '0' && *q <= '9') {
                --position;
                if (!found && *q != '0') {
                    found = true;
                    magnitude = position + 1;
                }
                ++q;
            }
        }
        long long exponent = 0;
        if (q != p_ && (*q == 'e' || *q == 'E')) {
            ++q;
            const bool neg_exp = q != p_ && *q == '-';
            if (q != p_ && (*q == '+' || *q == '-'))
                ++q;
            while (q != p_) {
                if (exponent < 1'000'000'000)
                    exponent = exponent * 10 + (*q - '0');
                ++q;
            }
            if (neg_exp)
                exponent = -exponent;
        }
        const bool huge = found && magnitude + exponent > 0;
        const double v = huge ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -v : v;
    }

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    std::size_t line_ = 1;
    const unsigned char* line_start_;
    // Bytes before column_mark_ may have been handed back; column_at_mark_ is its column.
    const unsigned char* column_mark_;
    std::size_t column_at_mark_ = 1;
    const unsigned char* released_;
    bool consumable_;
    std::string scratch_;
    detail::Arena* arena_ = nullptr;
    std::vector<RawMember> members_;
    std::vector<RawValue> items_;
};

}  // namespace

Value parse(std::string_view text)
{
    return Reader(text, false).document();
}

Value parse_consuming(std::string text)
{
    return Reader(text, true).document();
}

}  // namespace velkin::json
