// SPDX-License-Identifier: MIT
#include "cues/user_text.h"

#include <QChar>

#include <cstddef>

namespace velkin {

namespace {

// Length of a valid UTF-8 sequence at i, or 0.
std::size_t valid_sequence(std::string_view s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const std::size_t avail = s.size() - i;
    // The bounds test comes first, so a sequence cut off by the end of the text fails here instead
    // of reading past it.
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < avail && b(i + k) >= lo && b(i + k) <= hi;
    };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    // The narrowed second byte refuses overlong forms: E0 80 80 would spell a value below U+0800.
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    // Stops at 9F because ED A0 80 to ED BF BF would be the surrogates U+D800 to U+DFFF;
    // drop_invalid_utf8 therefore removes them.
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Length of the valid UTF-8 sequence starting at text[i] and its code point, or 0.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Two-byte forms need no test: the smallest lead, C2, already gives 0x80. Surrogates pass
    // here, unlike in valid_sequence, but are not white space, so trimming keeps them.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF)
        return 0;
    return length;
}

bool space_at(std::string_view text, std::size_t i, std::size_t& length)
{
    char32_t cp = 0;
    length = decode_at(text, i, cp);
    return length > 0 && QChar::isSpace(cp);
}

}  // namespace

// The result is a view into the caller's bytes and lives only as long as they do. Text that is all
// white space gives an empty view.
std::string_view trim_space(std::string_view utf8)
{
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < utf8.size() && space_at(utf8, begin, length))
        begin += length;
    std::size_t end = utf8.size();
    while (end > begin) {
        // Step back to the start of the last character (at most four bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
            --start;
        // The character must end exactly at `end`. With "a", a space and a stray byte 80, the step
        // back lands on the space, which ends one byte short, so both it and the stray byte stay.
        if (!space_at(utf8, start, length) || start + length != end)
            break;
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

std::string drop_invalid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_sequence(bytes, i);
        if (n == 0) {
            // Skips one byte only, so a good character after a broken sequence survives: E2 82 41
            // loses E2 and 82 but keeps 41.
            ++i;
            continue;
        }
        out.append(bytes, i, n);
        i += n;
    }
    return out;
}

}  // namespace velkin
