// SPDX-License-Identifier: MIT
// Paths cross to Qt through these, so non-ASCII file names survive on every platform.
#pragma once

#include <QString>

#include <filesystem>

namespace velkin {

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path to_path(const QString& path);

}  // namespace velkin
