// SPDX-License-Identifier: MIT
// The undo of an apply that changed every cue of a 100,000-cue show, against copying the file,
// measured in the same run (CPU time of the whole process; the wall time beside it):
//   BM_UndoWithBackup       the apply's backup bytes back over the show, after a backup of it
//   BM_UndoWithoutBackup    the recorded values put back and the show written in compact form
//   BM_FloorCopyFile        copying the show file once (std::filesystem::copy_file)
//   BM_FloorCopyAndWrite    what an undo cannot do without: copying the show (its backup) and
//                           writing the backup's bytes to a new file that takes the show's name
// Between passes (clock paused) the apply is made again and the backups are removed.
#include "cue_list.h"
#include "cues/groups.h"
#include "fields.h"
#include "json/json.h"
#include "lang.h"
#include "operations.h"
#include "showfile/show_file.h"
#include "undo.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velkin::blockstamp {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t CUES = 100000;

// Every question answered yes; the clock moves on a second per call, so backups get new names.
class BenchInteraction final : public Interaction {
public:
    void error(const std::string&, const std::string& text) override
    {
        std::fprintf(stderr, "unexpected error: %s\n", text.c_str());
        std::abort();
    }
    bool ask_yes_no(const std::string&, const std::string&) override { return true; }
    ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string&,
                                            const std::string&, const std::string&) override
    {
        return ChangedOnDiskChoice::overwrite;
    }
    void reload_show() override {}
    void information(const std::string&, const std::string&) override {}
    void log(const std::string&) override {}
    void refresh_preview() override {}
    QDateTime now() override { return clock_ = clock_.addSecs(1); }

private:
    QDateTime clock_ = QDateTime(QDate(2026, 3, 14), QTime(15, 0, 0));
};

// Group 1 holds every catalogue field, group 2 a few; values vary by cue.
json::Value generated_show()
{
    json::Array cues;
    cues.reserve(CUES);
    for (std::size_t i = 0; i < CUES; ++i) {
        json::Object block;
        for (const FieldSpec& spec : COMMON_FIELDS) {
            if (spec.type_name == "float")
                block.set(spec.key, json::Value(static_cast<double>((i * 7) % 100) / 100.0));
            else if (spec.type_name == "bool")
                block.set(spec.key, json::Value(i % 2 == 0));
            else
                block.set(spec.key, json::Value("Beam"));
        }
        json::Object cue{{"name", json::Value("Cue " + std::to_string(i + 1))},
                         {"duration", json::Value(4000)},
                         {"params", json::Value(std::move(block))},
                         {"secondaryParams",
                          json::Value(json::Object{{"speed", json::Value(0.5)},
                                                   {"shape", json::Value("RADIAL")}})}};
        cues.push_back(json::Value(std::move(cue)));
    }
    json::Object show{{"name", json::Value("Bench")}, {"patternCue", json::Value(std::move(cues))}};
    return json::Value(json::Object{{"show", json::Value(std::move(show))}});
}

struct Bench {
    QTemporaryDir dir;
    fs::path path = fs::path(dir.path().toStdString()) / "bench show.json";
    LoadedShow show;
    Lang lang;
    BenchInteraction ui;
    std::optional<LastApply> last;
    int step = 0;

    Bench()
    {
        write_json(path, generated_show());
        load();
    }

    void load()
    {
        LoadedJson read = read_json_with_snapshot(path);
        show.path = path;
        show.document = std::move(read.document);
        show.snapshot = read.snapshot;
        show.cues = find_cue_list(show.document)->cues;
    }

    void remove_backups() const
    {
        for (const auto& entry : fs::directory_iterator(path.parent_path()))
            if (entry.path() != path)
                fs::remove(entry.path());
    }

    // Brightness to a value no cue holds (three decimals or more), so every cue changes.
    void apply(bool backup)
    {
        step = (step + 1) % 100;
        const std::vector<RowState> rows = {
            {true, "brightness", "float", "0.50" + std::to_string(1 + step)}};
        const FileSnapshot before = show.snapshot;
        const ApplyOutcome outcome = apply_changes(&show, rows, 1, backup, false, lang, ui);
        last = last_apply_of(show, outcome, 1, before, ui.now());
        if (!last || outcome.changed != CUES) {
            std::fprintf(stderr, "the apply changed %zu cues\n", outcome.changed);
            std::abort();
        }
    }

    void undo()
    {
        if (undo_last_apply(show, *last, lang, ui).status != UndoOutcome::Status::undone)
            std::abort();
    }
};

Bench& bench()
{
    static Bench made;
    return made;
}

void label(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(bench().path)));
    state.counters["file_MB"] = static_cast<double>(fs::file_size(bench().path)) / 1e6;
}

void undo_case(benchmark::State& state, bool backup)
{
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.remove_backups();
        b.apply(backup);
        state.ResumeTiming();
        b.undo();
    }
    b.remove_backups();
    label(state);
}

void BM_UndoWithBackup(benchmark::State& state)
{
    undo_case(state, true);
}

void BM_UndoWithoutBackup(benchmark::State& state)
{
    undo_case(state, false);
}

void BM_FloorCopyFile(benchmark::State& state)
{
    const fs::path copy = bench().path.string() + ".copy";
    for (auto _ : state)
        fs::copy_file(bench().path, copy, fs::copy_options::overwrite_existing);
    fs::remove(copy);
    label(state);
}

void BM_FloorCopyAndWrite(benchmark::State& state)
{
    const fs::path& path = bench().path;
    const fs::path backup = path.string() + ".backup";
    const fs::path copy = path.string() + ".copy";
    const fs::path fresh = path.string() + ".new";
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing);
    for (auto _ : state) {
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        const std::string bytes = read_file_bytes(backup);
        {
            std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        fs::rename(fresh, path);
    }
    fs::remove(copy);
    fs::remove(backup);
    label(state);
}

constexpr int PASSES = 3;

void passes(benchmark::internal::Benchmark* b)
{
    b->Iterations(PASSES)->Repetitions(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

BENCHMARK(BM_FloorCopyFile)->Apply(passes);
BENCHMARK(BM_FloorCopyAndWrite)->Apply(passes);
BENCHMARK(BM_UndoWithBackup)->Apply(passes);
BENCHMARK(BM_UndoWithoutBackup)->Apply(passes);

}  // namespace
}  // namespace velkin::blockstamp

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    velkin::blockstamp::bench();  // the show made before any clock runs
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
