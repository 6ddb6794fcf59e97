// SPDX-License-Identifier: MIT
// Paths cross to Qt through these, so file names survive as the bytes they are. A file name need
// not be valid UTF-8: such bytes travel inside a QString as lone surrogates U+DC80..U+DCFF (one
// per byte, the "surrogate escape"), which to_path turns back into the very bytes, and which
// become replacement characters only where a name is shown (display_text).
#pragma once

// display_text, the same name in UTF-8 for messages and log lines, lives with the save path.
#include "showfile/path_text.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

namespace velkin {

// The name as text to look at: invalid bytes shown as U+FFFD.
QString to_qstring(const std::filesystem::path& path);

// The name carried losslessly: invalid bytes as their surrogate escapes.
QString to_escaped_qstring(const std::filesystem::path& path);
// The file name of a text: UTF-8 of its characters, surrogate escapes back to their bytes.
std::filesystem::path to_path(const QString& path);

// One argument of argv as text: UTF-8 decoded, each invalid byte as its surrogate escape, and a
// leading U+FEFF kept (it is part of the name).
QString decode_argument(const char* argument);
// Every argument of argv that way.
QStringList decode_arguments(int argc, const char* const* argv);

}  // namespace velkin
