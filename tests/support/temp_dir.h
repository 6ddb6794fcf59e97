// SPDX-License-Identifier: MIT
// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <string_view>

namespace velkin::testing {

class TempDir {
public:
    TempDir() { dir_.setAutoRemove(true); }
    std::filesystem::path path() const { return std::filesystem::path(dir_.path().toStdString()); }
    std::filesystem::path file(std::string_view name) const { return path() / std::string(name); }

private:
    QTemporaryDir dir_;
};

// Writes bytes to a file (test set-up only).
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
// Reads a file's bytes (test checks only); empty when missing.
std::string read_bytes(const std::filesystem::path& path);

}  // namespace velkin::testing
