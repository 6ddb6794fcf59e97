// SPDX-License-Identifier: MIT
// The comparison of two shows against reading them, in the same run:
//  - two 100,000-cue shows (the second with every 50th cue changed by a tool, and once with a
//    cue inserted near the start so the lists are aligned by the diff): reading both, then
//    reading both and comparing (goal: at most 1.3 times the reading);
//  - the history of a show with 200 backups of 1,000 cues: listing the backups (goal: within
//    100 ms, the list the window shows at once), reading every backup, and reading and counting
//    the differing cues of every backup (goal: at most 1.3 times the reading).
// Report the ratios of the times, not the times.
#include "cues/show_compare.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "cli/show_versions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace json = velkin::json;

std::string cue_text(std::size_t i, int speed)
{
    return R"({"name":"Cue )" + std::to_string(i) + R"(","duration":60,"transition":{"type":"FADE","duration":2},)"
           R"("params":{"patternId":"Beam","brightness":0.8,"speed":)" + std::to_string(speed) +
           R"(,"shape":"RADIAL"},"secondaryParams":{"brightness":0.5,"blackout":false}})";
}

std::string show_text(std::size_t cues, int changed_every, bool inserted)
{
    std::string text = R"({"show":{"name":"Bench","ID":"B1","patternCue":[)";
    for (std::size_t i = 0; i < cues; ++i) {
        if (i > 0)
            text += ',';
        if (inserted && i == 10)
            text += cue_text(999999, 1) + ',';
        text += cue_text(i, changed_every > 0 && i % static_cast<std::size_t>(changed_every) == 0 ? 2 : 1);
    }
    return text + "]}}";
}

struct Files {
    fs::path folder = fs::temp_directory_path() / "velkin_compare_bench";
    fs::path old_show = folder / "old.json";
    fs::path new_show = folder / "new.json";
    fs::path inserted = folder / "inserted.json";
    fs::path history_show = folder / "history" / "show.json";

    Files()
    {
        fs::create_directories(folder / "history");
        velkin::write_file_atomically(old_show, show_text(100000, 0, false));
        velkin::write_file_atomically(new_show, show_text(100000, 50, false));
        velkin::write_file_atomically(inserted, show_text(100000, 50, true));
        velkin::write_file_atomically(history_show, show_text(1000, 0, false));
        const auto time = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
        for (int i = 0; i < 200; ++i) {
            const fs::path backup =
                velkin::backup_path_for(history_show, time + std::chrono::minutes(i));
            velkin::write_file_atomically(backup, show_text(1000, i % 7 + 2, false));
        }
    }
};

const Files& files()
{
    static const Files made;
    return made;
}

void read_both(benchmark::State& state, const fs::path& second)
{
    for (auto _ : state) {
        json::Value a = velkin::read_show_version(files().old_show);
        json::Value b = velkin::read_show_version(second);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}

void read_and_compare(benchmark::State& state, const fs::path& second)
{
    std::size_t records = 0;
    for (auto _ : state) {
        json::Value a = velkin::read_show_version(files().old_show);
        json::Value b = velkin::read_show_version(second);
        records = velkin::compare_shows(a, b).size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
}

void BM_read_two_shows(benchmark::State& state) { read_both(state, files().new_show); }
void BM_read_and_compare_two_shows(benchmark::State& state)
{
    read_and_compare(state, files().new_show);
}
void BM_read_two_shows_inserted(benchmark::State& state) { read_both(state, files().inserted); }
void BM_read_and_compare_two_shows_inserted(benchmark::State& state)
{
    read_and_compare(state, files().inserted);
}

void BM_history_list(benchmark::State& state)
{
    for (auto _ : state) {
        auto backups = velkin::backups_of(files().history_show);
        benchmark::DoNotOptimize(backups);
    }
}

void BM_history_read_backups(benchmark::State& state)
{
    const auto backups = velkin::backups_of(files().history_show);
    for (auto _ : state)
        for (const velkin::BackupFile& backup : backups) {
            json::Value version = velkin::read_show_version(backup.path);
            benchmark::DoNotOptimize(version);
        }
}

void BM_history_counts(benchmark::State& state)
{
    const auto backups = velkin::backups_of(files().history_show);
    for (auto _ : state) {
        const json::Value now = velkin::read_show_version(files().history_show);
        for (const velkin::BackupFile& backup : backups) {
            const json::Value version = velkin::read_show_version(backup.path);
            benchmark::DoNotOptimize(velkin::cues_differing(version, now));
        }
    }
}

BENCHMARK(BM_read_two_shows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_and_compare_two_shows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_two_shows_inserted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_and_compare_two_shows_inserted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_history_list)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_history_read_backups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_history_counts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
