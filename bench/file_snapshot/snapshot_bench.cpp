// SPDX-License-Identifier: MIT
// The load's snapshot (size, time, content hash) must not slow a big load noticeably. Reference
// in the same run: the same read without a snapshot, and a plain byte scan for the hash.
//   read/plain, read/snapshot         whole-file read of a generated show (MiB as argument)
//   load/plain, load/snapshot         read and parse
//   hash/content_hash, hash/scan      the hash against counting one byte value
#include "showfile/file_snapshot.h"
#include "showfile/show_file.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds the show text for a size once and keeps it, so the file and hash cases work on the same
// bytes. A std::map leaves its elements in place when others are added, so the returned reference
// stays valid for later calls with other sizes.
const std::string& show_bytes(std::int64_t mib)
{
    static std::map<std::int64_t, std::string> made;
    std::string& text = made[mib];
    if (text.empty()) {
        text = R"({"show":{"name":"Gala","patternCue":[)";
        const auto size = static_cast<std::size_t>(mib) * 1024 * 1024;
        // The size is checked before each cue, so the text ends past the target by less than one
        // cue plus the closing brackets: 64 MiB gives slightly more than 67,108,864 bytes. A size
        // of 0 gives a show with an empty cue list.
        for (int i = 0; text.size() < size; ++i) {
            if (i > 0)
                text += ',';
            text += R"({"name":"Cue )" + std::to_string(i) +
                    R"(","params":{"brightness":0.5,"speed":0.25,"patternId":"Beam"}})";
        }
        text += "]}}";
    }
    return text;
}

// Writes the text to disk on the first call for a size; later cases with that size read the same
// file. The static folder lasts until the program exits, which removes it.
fs::path show_file(std::int64_t mib)
{
    static QTemporaryDir dir;
    const fs::path path = fs::path(dir.path().toStdString()) / (std::to_string(mib) + ".json");
    if (!fs::exists(path)) {
        // The stream closes at the end of this block, so all bytes are flushed before a caller
        // opens the path.
        std::ofstream out(path, std::ios::binary);
        const std::string& text = show_bytes(mib);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return path;
}

void read_plain(benchmark::State& state)
{
    // Fetched before the loop, so generating and writing the file is not timed.
    const fs::path path = show_file(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(velkin::read_file_bytes(path));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}

void read_snapshot(benchmark::State& state)
{
    const fs::path path = show_file(state.range(0));
    for (auto _ : state) {
        velkin::FileSnapshot snapshot;
        benchmark::DoNotOptimize(velkin::read_file_bytes(path, &snapshot));
        // Keeps the hash observable, so the compiler cannot drop the work behind it.
        benchmark::DoNotOptimize(snapshot.hash);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}

// The parsed document is a temporary, so each timed iteration also includes destroying it; the
// same holds for load_snapshot.
void load_plain(benchmark::State& state)
{
    const fs::path path = show_file(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(velkin::read_json(path));
}

void load_snapshot(benchmark::State& state)
{
    const fs::path path = show_file(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(velkin::read_json_with_snapshot(path));
}

void hash_content(benchmark::State& state)
{
    const std::string& text = show_bytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(velkin::content_hash(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void hash_scan(benchmark::State& state)
{
    // Same text as hash_content, so the two byte rates compare directly.
    const std::string& text = show_bytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '{'));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Shared by all six cases; the library appends it to the names, as in read/plain/64.
constexpr std::int64_t MIB = 64;

}  // namespace

BENCHMARK(read_plain)->Name("read/plain")->Arg(MIB)->Unit(benchmark::kMillisecond);
BENCHMARK(read_snapshot)->Name("read/snapshot")->Arg(MIB)->Unit(benchmark::kMillisecond);
BENCHMARK(load_plain)->Name("load/plain")->Arg(MIB)->Unit(benchmark::kMillisecond);
BENCHMARK(load_snapshot)->Name("load/snapshot")->Arg(MIB)->Unit(benchmark::kMillisecond);
BENCHMARK(hash_content)->Name("hash/content_hash")->Arg(MIB)->Unit(benchmark::kMillisecond);
BENCHMARK(hash_scan)->Name("hash/scan")->Arg(MIB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
