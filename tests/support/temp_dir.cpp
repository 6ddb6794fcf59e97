// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include <fstream>
#include <iterator>

namespace velkin::testing {

// Moves whole files between memory and disk in binary mode, so line feeds and null bytes in test
// data stay unchanged; writing replaces what the file held.
void write_bytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velkin::testing
