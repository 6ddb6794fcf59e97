// SPDX-License-Identifier: MIT
// Text the user typed: "trimmed" and "blank" mean Unicode white space (as QChar::isSpace), so a
// field holding only non-breaking or ideographic spaces is blank like one holding ASCII spaces.
#pragma once

#include <cstddef>
#include <string_view>

namespace velkin {

// The UTF-8 text without white space at either end; bytes that are not valid UTF-8 count as
// text and are kept.
std::string_view trim_space(std::string_view utf8);

// The offset of the first byte that does not start a valid UTF-8 character (overlong forms,
// surrogates and code points beyond U+10FFFF are not valid), or npos when the whole text is valid.
std::size_t invalid_utf8_at(std::string_view text);

}  // namespace velkin
