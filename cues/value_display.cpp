// SPDX-License-Identifier: MIT
#include "cues/value_display.h"

#include <QChar>

namespace velkin {

namespace {
// One code point of UTF-8 (a lone surrogate's three-byte form included); nothing for a byte that
// starts no sequence, which is then shown as a byte escape.
struct Decoded {
    char32_t code_point;
    std::size_t length;  // 0 when the byte at the position starts no valid sequence
};

Decoded decode_at(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size())
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0, 0};
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF)
        return {0, 0};
    return {code_point, length};
}

bool is_printable(char32_t code_point)
{
    // Answered first, because the plain space has category Separator_Space, which is refused below
    // so that other spaces, such as U+00A0, show as escapes.
    if (code_point == U' ')
        return true;
    switch (QChar::category(code_point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return false;
    default: return true;
    }
}

// Writes the lowest `digits` hex digits of `value`, highest first: 4 digits give the shifts 12, 8,
// 4, 0. Higher bits would be lost silently, so the caller must pick a count that fits.
void append_hex_escape(std::string& out, char kind, char32_t value, int digits)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xF];
}

std::string quoted(std::string_view text)
{
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // With both kinds of quote in the text the single one is used and escaped in the loop: it's
    // "a" becomes 'it\'s "a"'.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        if (decoded.length == 0) {
            // Decoding resumes at the very next byte. A stray byte 85 and the character U+0085
            // both show as \x85, so the text can't be recovered from this form.
            append_hex_escape(out, 'x', static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        const char32_t c = decoded.code_point;
        if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c < 0x7F || is_printable(c)) {
            out.append(text.substr(at, decoded.length));
        } else if (c <= 0xFF) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c <= 0xFFFF) {
            append_hex_escape(out, 'u', c, 4);
        } else {
            append_hex_escape(out, 'U', c, 8);
        }
        at += decoded.length;
    }
    out += quote;
    return out;
}

// Text with every lone surrogate (three bytes ED A0..BF xx) replaced by U+FFFD.
std::string without_lone_surrogates(std::string_view text)
{
    std::string out(text);
    // In UTF-8 the scan can't match inside another character, because ED is never a continuation
    // byte. The replacement EF BF BD is three bytes as well, so it is written in place and nothing
    // shifts.
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) == 0xED &&
            static_cast<unsigned char>(out[i + 1]) >= 0xA0) {
            out[i] = static_cast<char>(0xEF);
            out[i + 1] = static_cast<char>(0xBF);
            out[i + 2] = static_cast<char>(0xBD);
            i += 2;
        }
    }
    return out;
}

}  // namespace

// Recurses as deep as the value nests and leaves the argument untouched.
json::Value displayable_copy(const json::Value& value)
{
    if (value.is_string())
        return json::Value(without_lone_surrogates(value.as_string()));
    if (value.is_array()) {
        json::Array copy;
        copy.reserve(value.as_array().size());
        for (const json::Value& element : value.as_array())
            copy.push_back(displayable_copy(element));
        return json::Value(std::move(copy));
    }
    if (value.is_object()) {
        json::Object copy;
        copy.reserve(value.as_object().size());
        for (const json::Member& member : value.as_object())
            copy.set(without_lone_surrogates(member.key()), displayable_copy(member.value));
        return json::Value(std::move(copy));
    }
    return value;
}

namespace {

std::string float_display(double number)
{
    const std::string text = json::format_double(number);
    if (text == "NaN")
        return "nan";
    if (text == "Infinity")
        return "inf";
    if (text == "-Infinity")
        return "-inf";
    return text;
}

}  // namespace

std::string display_form(const json::Value& value)
{
    if (value.is_string())
        return quoted(value.as_string());
    if (value.is_bool())
        return value.as_bool() ? "True" : "False";
    // Taken as text and not through a double, which would round large integers.
    if (value.is_integer())
        return value.integer_text();
    if (value.is_float())
        return float_display(value.as_double());
    if (value.is_null())
        return "None";
    // Only arrays and objects get here. Inside them the JSON spelling holds, so a string shown
    // alone as 'a' reads "a" in a list, and True reads true.
    std::string text;
    StringSink sink(text);
    try {
        json::write(value, json::Form::compact, "\n", sink);
    } catch (const json::WriteError&) {
        // The writer may have passed part of the text to the sink before it threw, so that is
        // dropped before the second try. The sink refers to `text` and can be used again.
        text.clear();
        json::write(displayable_copy(value), json::Form::compact, "\n", sink);
    }
    return text;
}

}  // namespace velkin
