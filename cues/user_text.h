// SPDX-License-Identifier: MIT
// Text the user typed: "trimmed" and "blank" mean Unicode white space (as QChar::isSpace), so a
// field holding only non-breaking or ideographic spaces is blank like one holding ASCII spaces.
#pragma once

#include <string>
#include <string_view>

namespace velkin {

// The UTF-8 text without white space at either end; bytes that are not valid UTF-8 count as
// text and are kept.
std::string_view trim_space(std::string_view utf8);

// The text with every byte sequence that is not valid UTF-8 dropped.
std::string drop_invalid_utf8(std::string_view bytes);

}  // namespace velkin
