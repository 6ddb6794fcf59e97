// SPDX-License-Identifier: MIT
// A file name in a message. Names are bytes and need not be valid UTF-8; a message is UTF-8, so
// what cannot be decoded is shown as U+FFFD, exactly as Qt shows the same name in a window
// (QFile::decodeName), and a message and a window name a file alike.
#pragma once

#include <filesystem>
#include <string>

namespace velkin {

// The name as text to look at, in UTF-8: each byte that does not start a valid UTF-8 sequence
// becomes one U+FFFD, and a byte order mark at the very start is dropped.
std::string display_text(const std::filesystem::path& path);

}  // namespace velkin
