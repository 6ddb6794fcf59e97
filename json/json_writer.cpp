// SPDX-License-Identifier: MIT
// The show file writer: compact and indented forms, shortest round-trip floats, raw UTF-8, no
// final line break. Output goes through a fixed buffer into a Sink.
#include "json/json.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkin::json {

namespace {

// The common case of a value with at most two decimals (0.46, 120.5), written without the general
// shortest-digits search; returns 0 for any other value.
std::size_t format_short_decimal(double d, char* out)
{
    // Values set by hand have at most two decimals: one scaled rounding says whether d is such a
    // value (m / 100 is one correctly rounded division, m < 2^50); trailing zeros of m give the
    // fewer decimals. Anything else takes the general shortest path.
    const double a = std::fabs(d);
    if (!(a >= 1e-4 && a < 1e13))
        return 0;
    const double m = std::floor(a * 100.0 + 0.5);
    if (m / 100.0 != a)
        return 0;
    auto mi = static_cast<std::uint64_t>(m);
    std::size_t decimals = 2;
    while (decimals > 0 && mi % 10 == 0) {
        mi /= 10;
        --decimals;
    }
    char digits[24];
    const char* digits_end = std::to_chars(digits, digits + sizeof digits, mi).ptr;
    auto n = static_cast<std::size_t>(digits_end - digits);
    char* o = out;
    if (d < 0)
        *o++ = '-';
    if (decimals == 0) {
        std::memcpy(o, digits, n);
        o += n;
        *o++ = '.';
        *o++ = '0';
    } else if (n > decimals) {
        std::memcpy(o, digits, n - decimals);
        o += n - decimals;
        *o++ = '.';
        std::memcpy(o, digits + n - decimals, decimals);
        o += decimals;
    } else {
        *o++ = '0';
        *o++ = '.';
        std::memset(o, '0', decimals - n);
        o += decimals - n;
        std::memcpy(o, digits, n);
        o += n;
    }
    return static_cast<std::size_t>(o - out);
}

// Writes the show file notation of d into out (at least 32 bytes) and returns its length.
std::size_t format_double_into(double d, char* out)
{
    if (const std::size_t n = format_short_decimal(d, out))
        return n;
    if (std::isnan(d)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }
    if (std::isinf(d)) {
        if (d > 0) {
            std::memcpy(out, "Infinity", 8);
            return 8;
        }
        std::memcpy(out, "-Infinity", 9);
        return 9;
    }
    // Shortest round-trip digits and decimal exponent, from the scientific form "d.ddde+XX".
    char sci[32];
    const char* sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    const char* p = sci;
    char* o = out;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[20];
    std::size_t n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[n++] = *p;
    ++p;  // 'e'
    const bool negative_exponent = *p == '-';
    ++p;  // sign
    int exponent = 0;
    for (; p != sci_end; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (negative_exponent)
        exponent = -exponent;

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            if (n <= int_len) {
                std::memcpy(o, digits, n);
                o += n;
                std::memset(o, '0', int_len - n);
                o += int_len - n;
                *o++ = '.';
                *o++ = '0';
            } else {
                std::memcpy(o, digits, int_len);
                o += int_len;
                *o++ = '.';
                std::memcpy(o, digits + int_len, n - int_len);
                o += n - int_len;
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            const std::size_t zeros = static_cast<std::size_t>(-exponent - 1);
            std::memset(o, '0', zeros);
            o += zeros;
            std::memcpy(o, digits, n);
            o += n;
        }
        return static_cast<std::size_t>(o - out);
    }
    *o++ = digits[0];
    if (n > 1) {
        *o++ = '.';
        std::memcpy(o, digits + 1, n - 1);
        o += n - 1;
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    const int abs_exp = exponent < 0 ? -exponent : exponent;
    if (abs_exp < 10)
        *o++ = '0';
    o = std::to_chars(o, o + 4, abs_exp).ptr;
    return static_cast<std::size_t>(o - out);
}

}  // namespace

std::string format_double(double d)
{
    char buf[32];
    return std::string(buf, format_double_into(d, buf));
}

namespace {

// What each byte needs in a string: 0 = as is, 1 = short escape, 2 = \u00XX, 3 = check for a
// surrogate (0xED lead byte).
constexpr std::array<unsigned char, 256> make_escape_table()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[c] = 2;
    t['\n'] = t['\r'] = t['\t'] = t['\b'] = t['\f'] = 1;
    t['"'] = t['\\'] = 1;
    t[0xED] = 3;
    return t;
}
constexpr auto ESCAPE = make_escape_table();

class Writer {
public:
    Writer(Form form, std::string_view newline, Sink& sink, char* buffer, std::size_t size)
        : indented_(form == Form::indented), newline_(newline), sink_(sink), buffer_(buffer),
          capacity_(size)
    {
        if (indented_)
            indent_ = std::string(newline_) + std::string(62, ' ');
    }

    void write_document(const Value& v)
    {
        value(v, 0);
        flush();
    }

private:
    void flush()
    {
        if (used_ > 0) {
            sink_.write(buffer_, used_);
            used_ = 0;
        }
    }

    void put(char c)
    {
        if (used_ == capacity_)
            flush();
        buffer_[used_++] = c;
    }

    // Up to 16 bytes without a call: two overlapping loads and stores.
    static void copy_small(char* d, const char* s, std::size_t n) noexcept
    {
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else if (n > 0) {
            d[0] = s[0];
            d[n / 2] = s[n / 2];
            d[n - 1] = s[n - 1];
        }
    }

    void put(std::string_view s)
    {
        if (s.size() <= 16 && capacity_ - used_ >= 16) {
            copy_small(buffer_ + used_, s.data(), s.size());
            used_ += s.size();
            return;
        }
        while (!s.empty()) {
            if (used_ == capacity_)
                flush();
            const std::size_t n = std::min(s.size(), capacity_ - used_);
            std::memcpy(buffer_ + used_, s.data(), n);
            used_ += n;
            s.remove_prefix(n);
        }
    }

    void line_break(int depth)
    {
        const std::size_t n = newline_.size() + static_cast<std::size_t>(depth) * 2;
        if (n <= indent_.size()) {
            put(std::string_view(indent_.data(), n));
            return;
        }
        put(newline_);
        std::size_t spaces = static_cast<std::size_t>(depth) * 2;
        static constexpr char SPACES[] = "                                                                ";
        while (spaces > 0) {
            const std::size_t n = std::min<std::size_t>(spaces, sizeof SPACES - 1);
            put(std::string_view(SPACES, n));
            spaces -= n;
        }
    }

    // The buffer with at least n bytes free (n is far below its size).
    char* room(std::size_t n)
    {
        if (capacity_ - used_ < n)
            flush();
        return buffer_ + used_;
    }

    // Bit i set when byte i of the 16 at p needs a look: '"', '\\', a control character, or 0xED
    // (the lead byte of a UTF-16 surrogate's three-byte form).
    static unsigned special16(const unsigned char* p) noexcept
    {
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
        const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
        const __m128i ed = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED)));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(quote, backslash), _mm_or_si128(ed, control))));
#else
        unsigned bits = 0;
        for (unsigned i = 0; i < 16; ++i)
            if (ESCAPE[p[i]] != 0)
                bits |= 1u << i;
        return bits;
#endif
    }

    // A string held inside its value at `holder` (at most 14 bytes, 16 readable): quotes and all in one
    // store when nothing in it needs escaping. Returns false to leave it to string().
    bool inline_string(const void* holder, std::string_view s, std::size_t after)
    {
        if (s.data() != static_cast<const char*>(holder))
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        if ((special16(p) & ((1u << s.size()) - 1)) != 0)
            return false;
        char* o = room(18 + after);
        o[0] = '"';
        std::memcpy(o + 1, p, 16);
        o[s.size() + 1] = '"';
        used_ += s.size() + 2;
        return true;
    }

    void string(std::string_view s)
    {
        put('"');
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        const auto* run = p;
        for (; p != end; ++p) {
            // Skip bytes that need nothing sixteen at a time.
            while (end - p >= 16) {
                const unsigned bits = special16(p);
                if (bits != 0) {
                    p += std::countr_zero(bits);
                    break;
                }
                p += 16;
            }
            if (p == end)
                break;
            const unsigned char kind = ESCAPE[*p];
            if (kind == 0)
                continue;
            if (kind == 3) {
                // U+D800..U+DFFF encoded as ED A0..BF xx: an unpaired surrogate from an escape.
                if (p + 1 != end && p[1] >= 0xA0)
                    throw WriteError(
                        "A text in the show holds an unpaired UTF-16 surrogate (from a \\u escape) "
                        "and cannot be written as UTF-8");
                continue;
            }
            put(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
            run = p + 1;
            switch (*p) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            case '\b': put("\\b"); break;
            case '\f': put("\\f"); break;
            default: {
                const char* hex = "0123456789abcdef";
                const char esc[6] = {'\\', 'u', '0', '0', hex[*p >> 4], hex[*p & 15]};
                put(std::string_view(esc, 6));
            }
            }
        }
        put(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
        put('"');
    }

    // A fixed word of up to eight bytes, stored whole.
    void word(const char (&w)[9], std::size_t n)
    {
        std::memcpy(room(8), w, 8);
        used_ += n;
    }

    void value(const Value& v, int depth)
    {
        if (!scalar(v))
            container(v, depth);
    }

    // Writes a value that is no container, in line in the loops below (most values are such);
    // false for a container.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    bool scalar(const Value& v)
    {
        switch (v.type()) {
        case Type::null: word("null\0\0\0\0", 4); return true;
        case Type::boolean:
            if (v.as_bool())
                word("true\0\0\0\0", 4);
            else
                word("false\0\0\0", 5);
            return true;
        case Type::integer:
            if (v.fits_int64()) {
                char* o = room(24);
                used_ += static_cast<std::size_t>(std::to_chars(o, o + 24, v.as_int64()).ptr - o);
            } else {
                put(v.integer_text());
            }
            return true;
        case Type::floating:
            used_ += format_double_into(v.as_double(), room(32));
            return true;
        case Type::string: {
            const std::string_view s = v.as_string();
            if (!inline_string(&v, s, 0))
                string(s);
            return true;
        }
        case Type::array:
        case Type::object:
            break;
        }
        return false;
    }

    // Asks for the node of a container about to be written (and the start of its elements, right
    // after it in a document read from text): the walk otherwise waits for each one in turn.
    static void prefetch(const Value& v) noexcept
    {
#if defined(__GNUC__)
        const void* node = nullptr;
        if (v.is_object())
            node = &v.as_object();
        else if (v.is_array())
            node = &v.as_array();
        if (node != nullptr) {
            __builtin_prefetch(node);
            __builtin_prefetch(static_cast<const char*>(node) + 64);
        }
#else
        (void)v;
#endif
    }

    // Asks for the elements four cache lines on while the walk is here: they are read in order,
    // but not soon enough for the processor to guess it alone.
    static void prefetch_ahead(const void* here) noexcept
    {
#if defined(__GNUC__)
        // Past the end of the elements at worst: a prefetch never faults.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(here) + 256));
#else
        (void)here;
#endif
    }

    void container(const Value& v, int depth)
    {
        if (depth >= MAX_DEPTH)
            throw WriteError("The document is nested too deeply to be written");
        if (v.is_array()) {
            const Array& a = v.as_array();
            if (a.empty()) {
                put("[]");
                return;
            }
            put('[');
            bool first = true;
            for (auto it = a.begin(); it != a.end(); ++it) {
                const Value& item = *it;
                if (it + 1 != a.end())
                    prefetch(it[1]);
                prefetch_ahead(&*it);
                if (!first)
                    put(',');
                first = false;
                if (indented_)
                    line_break(depth + 1);
                if (!scalar(item))
                    container(item, depth + 1);
            }
            if (indented_)
                line_break(depth);
            put(']');
            return;
        }
        const Object& o = v.as_object();
        if (o.empty()) {
            put("{}");
            return;
        }
        put('{');
        bool first = true;
        const std::size_t colon = indented_ ? 2 : 1;
        for (auto it = o.begin(); it != o.end(); ++it) {
            const Member& m = *it;
            if (it + 1 != o.end())
                prefetch(it[1].value);
            prefetch_ahead(&*it);
            if (!first)
                put(',');
            first = false;
            if (indented_)
                line_break(depth + 1);
            // A short key is held inline at the start of its member.
            const std::string_view key = m.key();
            if (!inline_string(&m, key, colon))
                string(key);
            std::memcpy(room(2), ": ", 2);
            if (indented_)
                used_ += 2;
            else
                buffer_[used_++] = ':';
            if (!scalar(m.value))
                container(m.value, depth + 1);
        }
        if (indented_)
            line_break(depth);
        put('}');
    }

    bool indented_;
    std::string_view newline_;
    Sink& sink_;
    char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::string indent_;  // the line break and the spaces of the deepest usual levels
};

class StringSink final : public Sink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    std::string& out_;
};

}  // namespace

void write(const Value& value, Form form, std::string_view newline, Sink& sink)
{
    // Files get a large buffer, so each system call moves a good chunk.
    constexpr std::size_t FILE_BUFFER_SIZE = 64 * 1024;
    std::unique_ptr<char[]> buffer(new char[FILE_BUFFER_SIZE]);
    Writer(form, newline, sink, buffer.get(), FILE_BUFFER_SIZE).write_document(value);
}

namespace {
std::string to_text(const Value& value, Form form, std::string_view newline)
{
    std::string out;
    StringSink sink(out);
    char buffer[2048];
    Writer(form, newline, sink, buffer, sizeof buffer).write_document(value);
    return out;
}
}  // namespace

std::string to_compact(const Value& value)
{
    return to_text(value, Form::compact, "\n");
}

std::string to_indented(const Value& value, std::string_view newline)
{
    return to_text(value, Form::indented, newline);
}

}  // namespace velkin::json
