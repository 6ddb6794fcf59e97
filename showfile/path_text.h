// SPDX-License-Identifier: MIT
// A file name in a message. Names are bytes and need not be valid UTF-8; a message is UTF-8, so
// what cannot be decoded is shown as U+FFFD, exactly as Qt shows the same name in a window
// (QFile::decodeName), and a message and a window name a file alike.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velkin {

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when none starts there
// (overlong forms, surrogates and code points beyond U+10FFFF are not valid).
std::size_t valid_utf8_sequence(std::string_view bytes);

// The name as text to look at, in UTF-8: each byte that does not start a valid UTF-8 sequence
// becomes one U+FFFD, and a byte order mark at the very start is dropped.
std::string display_text(const std::filesystem::path& path);

}  // namespace velkin
