// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: a check that aborts (so libFuzzer keeps the input), the
// split of an input into a document and the choices that drive a target, and a scratch folder.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition))                                                                         \
            ::velkin::fuzz::fail(#condition, __FILE__, __LINE__);                                 \
    } while (false)

namespace velkin::fuzz {

[[noreturn]] inline void fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

// A document input: the text up to the first NUL byte is the document (JSON text holds no raw
// NUL, so every seed file is a document as it stands); the bytes after it are the choices.
struct DocumentInput {
    std::string_view document;
    FuzzedDataProvider choices;

    DocumentInput(const std::uint8_t* data, std::size_t size)
        : document(reinterpret_cast<const char*>(data), document_size(data, size)),
          choices(data + std::min(size, document.size() + 1), size - std::min(size, document.size() + 1))
    {
    }

private:
    static std::size_t document_size(const std::uint8_t* data, std::size_t size)
    {
        const std::string_view all(reinterpret_cast<const char*>(data), size);
        const std::size_t nul = all.find('\0');
        return nul == std::string_view::npos ? size : nul;
    }
};

// A folder for the targets that go through files: on tmpfs where there is one, removed at exit.
class ScratchDir {
public:
    ScratchDir()
    {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec))
            base = std::filesystem::temp_directory_path(ec);
        std::string pattern = (base / "velkin-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("mkdtemp", __FILE__, __LINE__);
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& scratch_dir()
{
    static ScratchDir dir;
    return dir.path();
}

// Writes the bytes over the file (set-up only; plain stdio, not the code under test).
inline void put_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        fail("fopen", __FILE__, __LINE__);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

}  // namespace velkin::fuzz
