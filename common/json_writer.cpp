// The show file writer: compact and indented forms, shortest round-trip floats, raw UTF-8, no
// final line break. Output goes through a fixed buffer into a Sink.
#include "json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace velkin::json {

// Finite numbers take one of two layouts, chosen by decimal exponent: plain decimal from -4 to 15,
// scientific outside that. Both give at least one digit before any point, and NaN and the
// infinities become bare words, which standard JSON has no form for.
std::string format_double(double d)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";

    // Shortest round-trip digits and decimal exponent, from the scientific form "d.ddde+XX".
    char sci[40];
    // Without a precision argument, to_chars gives the fewest digits that read back as the same
    // double. The longest result is 24 characters (sign, 17 digits, point, e-308), so 40 always
    // suffice and ec needs no check.
    auto [sci_end, ec] = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(sci_end - sci));
    std::string out;
    if (!s.empty() && s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const std::size_t e_pos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e_pos))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view exp_text = s.substr(e_pos + 1);
    // from_chars takes a leading minus but rejects a plus, which would leave the exponent at 0.
    if (!exp_text.empty() && exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // At the edges, 0.0001 stays plain while 0.00001 becomes 1e-05, and 1e15 becomes
    // 1000000000000000.0 while 1e16 becomes 1e+16.
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            // 1500 arrives as digits 15 with exponent 3, so int_len is 4 and two zeros are
            // appended: 1500.0. The trailing .0 keeps a whole number distinct from an integer.
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                // 12.5 has digits 125 and exponent 1, so the point goes after two digits.
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len);
            }
        } else {
            out += "0.";
            // 0.00123 has digits 123 and exponent -3, so two zeros precede the digits.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int abs_exp = exponent < 0 ? -exponent : exponent;
    if (abs_exp < 10)
        out += '0';
    out += std::to_string(abs_exp);
    return out;
}

namespace {

// What each byte needs in a string: 0 = as is, 1 = short escape, 2 = \u00XX, 3 = check for a
// surrogate (0xED lead byte).
constexpr std::array<unsigned char, 256> make_escape_table()
{
    std::array<unsigned char, 256> t{};
    // The whole control range is set first, because the short escapes below overwrite some of its
    // entries. Bytes from 0x80 up stay 0 except 0xED, so UTF-8 passes through raw.
    for (int c = 0; c < 0x20; ++c)
        t[c] = 2;
    t['\n'] = t['\r'] = t['\t'] = t['\b'] = t['\f'] = 1;
    t['"'] = t['\\'] = 1;
    t[0xED] = 3;
    return t;
}
constexpr auto ESCAPE = make_escape_table();

// Walks a value recursively and collects the text in a buffer borrowed from the caller, handing it
// to the sink when full. If a WriteError is thrown midway, the sink may already hold earlier
// chunks, so its owner must discard them.
class Writer {
public:
    Writer(Form form, std::string_view newline, Sink& sink, char* buffer, std::size_t size)
        : indented_(form == Form::indented), newline_(newline), sink_(sink), buffer_(buffer),
          capacity_(size)
    {
    }

    void write_document(const Value& v)
    {
        value(v, 0);
        // Without this last flush, the tail still in the buffer would be lost.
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
        // Flushing waits until the next byte needs room. The capacity must not be zero: a flush
        // would then free nothing.
        if (used_ == capacity_)
            flush();
        buffer_[used_++] = c;
    }

    void put(std::string_view s)
    {
        while (!s.empty()) {
            if (used_ == capacity_)
                flush();
            // Text longer than the free room is split, so a chunk can end inside an escape or a
            // multi-byte character; sinks must treat chunks as plain bytes.
            const std::size_t n = std::min(s.size(), capacity_ - used_);
            std::memcpy(buffer_ + used_, s.data(), n);
            used_ += n;
            s.remove_prefix(n);
        }
    }

    void line_break(int depth)
    {
        put(newline_);
        std::size_t spaces = static_cast<std::size_t>(depth) * 2;
        static constexpr char SPACES[] = "                                                                ";
        while (spaces > 0) {
            // The -1 leaves out the literal's terminating null; deeper indents take several
            // rounds.
            const std::size_t n = std::min<std::size_t>(spaces, sizeof SPACES - 1);
            put(std::string_view(SPACES, n));
            spaces -= n;
        }
    }

    void string(std::string_view s)
    {
        put('"');
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        // Start of the bytes not yet put out. Plain stretches are copied in one piece when an
        // escape or the end is reached.
        const auto* run = p;
        for (; p != end; ++p) {
            const unsigned char kind = ESCAPE[*p];
            if (kind == 0)
                continue;
            // ED followed by 80..9F is an ordinary character, U+D000 to U+D7FF, and stays in the
            // run. The end check keeps p[1] inside the text.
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

    void value(const Value& v, int depth)
    {
        switch (v.type()) {
        case Type::null: put("null"); return;
        case Type::boolean: put(v.as_bool() ? std::string_view("true") : std::string_view("false")); return;
        case Type::integer:
            // Integers outside the int64 range go out as the text the value holds, without a
            // numeric conversion.
            if (v.fits_int64()) {
                char buf[24];
                auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.as_int64());
                put(std::string_view(buf, static_cast<std::size_t>(end - buf)));
            } else {
                put(v.integer_text());
            }
            return;
        case Type::floating: put(format_double(v.as_double())); return;
        case Type::string: string(v.as_string()); return;
        case Type::array: {
            // The document's root has depth 0, so at most MAX_DEPTH containers can nest, which
            // also bounds this recursion. Empty containers count too.
            if (depth >= MAX_DEPTH)
                throw WriteError("The document is nested too deeply to be written");
            const Array& a = v.as_array();
            // An empty array stays [] in the indented form as well, with no line break inside.
            if (a.empty()) {
                put("[]");
                return;
            }
            put('[');
            bool first = true;
            for (const Value& item : a) {
                if (!first)
                    put(',');
                first = false;
                if (indented_)
                    line_break(depth + 1);
                value(item, depth + 1);
            }
            if (indented_)
                line_break(depth);
            put(']');
            return;
        }
        case Type::object: {
            if (depth >= MAX_DEPTH)
                throw WriteError("The document is nested too deeply to be written");
            const Object& o = v.as_object();
            if (o.empty()) {
                put("{}");
                return;
            }
            put('{');
            bool first = true;
            for (const Member& m : o) {
                if (!first)
                    put(',');
                first = false;
                if (indented_)
                    line_break(depth + 1);
                string(m.key());
                put(indented_ ? std::string_view(": ") : std::string_view(":"));
                value(m.value, depth + 1);
            }
            // The closing brace lines up with the line that opened the object, one level left of
            // its members.
            if (indented_)
                line_break(depth);
            put('}');
            return;
        }
        }
    }

    bool indented_;
    std::string_view newline_;
    Sink& sink_;
    char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

class StringSink final : public Sink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    // Held by reference, so the string must outlive the sink.
    std::string& out_;
};

}  // namespace

void write(const Value& value, Form form, std::string_view newline, Sink& sink)
{
    // Files get a large buffer, so each system call moves a good chunk.
    constexpr std::size_t FILE_BUFFER_SIZE = 64 * 1024;
    // Plain new leaves the 64 KiB uninitialized, where make_unique would zero them first.
    std::unique_ptr<char[]> buffer(new char[FILE_BUFFER_SIZE]);
    Writer(form, newline, sink, buffer.get(), FILE_BUFFER_SIZE).write_document(value);
}

namespace {
std::string to_text(const Value& value, Form form, std::string_view newline)
{
    std::string out;
    StringSink sink(out);
    char buffer[2048];
    // Longer texts reach the string in 2048-byte pieces, and write_document flushes the rest
    // before out is returned.
    Writer(form, newline, sink, buffer, sizeof buffer).write_document(value);
    return out;
}
}  // namespace

std::string to_compact(const Value& value)
{
    // The newline is not used here, since line breaks are put out only in the indented form.
    return to_text(value, Form::compact, "\n");
}

std::string to_indented(const Value& value, std::string_view newline)
{
    return to_text(value, Form::indented, newline);
}

}  // namespace velkin::json
