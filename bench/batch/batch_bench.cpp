// SPDX-License-Identifier: MIT
// Load and save of a 100,000-cue show in timewright and slotshuffle, and the timewright overview.
// The show is generated in-process and written once in the indented form the tools produce.
// References measured in the same run: reading the file's bytes, copying them once, and writing
// the same number of bytes; and the floors of the window actions: reading the show with our
// reader (a load) and writing the indented form of the document (a save). The windows read and
// write on a worker thread, so their cases measure the CPU time of the whole process.
#include "batch_show.h"
#include "desktop/desktop.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "slotshuffle_core.h"
#include "slotshuffle_window.h"
#include "timewright_core.h"
#include "timewright_window.h"
#include "userfiles/qt_paths.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using velkin::json::Array;
using velkin::json::Object;
using velkin::json::Value;

constexpr int CUES = 100000;

Value group_block(int cue, int group)
{
    return Value(Object{{"patternId", group % 2 == 0 ? "Still" : "Beam"},
                        {"brightness", 0.25 * ((cue + group) % 5)},
                        {"speed", 0.5},
                        {"intensity", 1.0},
                        {"shape", "RANDOM"},
                        {"audioReactivity", true},
                        {"paletteId", "pal-" + std::to_string(cue % 17)}});
}

Value make_show(int cues)
{
    Array list;
    list.reserve(static_cast<std::size_t>(cues));
    for (int i = 0; i < cues; ++i) {
        Object cue{{"name", "Cue " + std::to_string(i)},
                   {"duration", i % 3 == 0 ? Value(60) : Value(45.5)},
                   {"transition", Value(Object{{"type", "FADE"}, {"duration", 2}})},
                   {"params", group_block(i, 1)},
                   {"secondaryParams", i % 4 == 0 ? Value() : group_block(i, 2)}};
        if (i % 2 == 0)
            cue.set("tertiaryParams", group_block(i, 3));
        list.push_back(Value(std::move(cue)));
    }
    return Value(Object{{"show", Value(Object{{"name", "Benchmark"},
                                              {"ID", "B-1"},
                                              {"patternCue", Value(std::move(list))}})}});
}

struct Fixture {
    Fixture()
    {
        path = velkin::to_path(dir.path()) / "show.json";
        document = make_show(CUES);
        velkin::write_json_indented(path, document);
        bytes = velkin::read_file_bytes(path);
    }
    QTemporaryDir dir;
    std::filesystem::path path;
    Value document;
    std::string bytes;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Answers every dialog with "cancel", except the save dialog when given a path.
class SilentDesktop final : public velkin::Desktop {
public:
    QString save_path;

    QString open_file(QWidget*, const QString&, const QList<velkin::FileFilter>&) override
    {
        return {};
    }
    QString save_file(QWidget*, const QString&, const QString&,
                      const QList<velkin::FileFilter>&) override
    {
        return save_path;
    }
    void error(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    velkin::ChangedOnDiskChoice changed_on_disk(QWidget*, const QString&, const QString&,
                                                const QString&, const QString&) override
    {
        return velkin::ChangedOnDiskChoice::cancel;
    }
    void open_url(const QString&) override {}
    QDateTime now() override { return {}; }
};

const velkin::batchframe::ShowMetadata FIELDS = {"Benchmark 2", "B-2", "edited"};

void BM_ReferenceReadBytes(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(velkin::read_file_bytes(f.path));
    state.counters["file_bytes"] = static_cast<double>(f.bytes.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

void BM_ReferenceCopyBytes(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::string copy = f.bytes;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

void BM_ReferenceWriteBytes(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto out = f.path.parent_path() / "reference.json";
    for (auto _ : state)
        velkin::write_file_atomically(out, f.bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

// The frame's load: read and parse, the show checks, the metadata fields.
void BM_LoadShow(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        Value document = velkin::read_json(f.path);
        const Value* show = velkin::batchframe::show_object_of(document);
        benchmark::DoNotOptimize(velkin::batchframe::cue_array_of(*show));
        benchmark::DoNotOptimize(velkin::batchframe::metadata_of(*show));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

// A save's change without the write, as the windows make it: the metadata and the tool's change
// made to the loaded document (read from the file, so in its arena), then taken back.
void change_and_undo(benchmark::State& state, const velkin::batchframe::CueChange& change)
{
    Fixture& f = fixture();
    Value loaded = velkin::read_json(f.path);
    std::size_t changed = 0;
    for (auto _ : state) {
        velkin::batchframe::DocumentEdit edit(true);
        changed = velkin::batchframe::change_for_save(loaded, FIELDS, change, edit);
        edit.undo();
    }
    state.counters["changed"] = static_cast<double>(changed);
    state.SetItemsProcessed(state.iterations() * CUES);
}

// timewright: every cue's duration, transition duration and type set.
void BM_TimewrightTransform(benchmark::State& state)
{
    using namespace velkin::timewright;
    const SettingsResult settings =
        read_settings({DurationMode::fixed, "60", TransitionDurationMode::zero, "",
                       TransitionTypeMode::set, "NONE"});
    change_and_undo(state, [&](velkin::json::Array& cues, velkin::batchframe::DocumentEdit& edit) {
        return apply_to_cues(cues, settings.settings, edit);
    });
}

// slotshuffle. Range 0: the mapping as the window starts (null group members dropped); 1: groups
// 1 and 2 swapped.
void BM_SlotshuffleTransform(benchmark::State& state)
{
    const velkin::slotshuffle::Mapping mapping =
        state.range(0) == 1 ? velkin::slotshuffle::Mapping{2, 1, 3, 4}
                            : velkin::slotshuffle::IDENTITY_MAPPING;
    change_and_undo(state, [&](velkin::json::Array& cues, velkin::batchframe::DocumentEdit& edit) {
        return velkin::slotshuffle::_apply_group_mapping_to_cues(cues, mapping, edit);
    });
}

// Deep copy alone, what a save cost before it changed the loaded document in place.
void BM_DeepCopy(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        Value copy = f.document;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations() * CUES);
}

void BM_WriteIndented(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto out = f.path.parent_path() / "out.json";
    for (auto _ : state)
        velkin::write_json_indented(out, f.document);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

void BM_OverviewText(benchmark::State& state)
{
    Fixture& f = fixture();
    const Array* cues =
        velkin::batchframe::cue_array_of(*velkin::batchframe::show_object_of(f.document));
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = velkin::timewright::cue_overview_text(cues);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.SetItemsProcessed(state.iterations() * CUES);
}

// The window's overview fill: the text and handing it to the overview pane.
void BM_OverviewFillWindow(benchmark::State& state)
{
    Fixture& f = fixture();
    SilentDesktop desktop;
    QTemporaryDir program_dir;
    velkin::timewright::VelkinDurationTransitionTool window(desktop,
                                                            velkin::to_path(program_dir.path()));
    window.load_show(QString::fromStdString(f.path.string()));
    for (auto _ : state)
        window._fill_cue_overview();
    state.SetItemsProcessed(state.iterations() * CUES);
}

// The floor of a load: our reader on the file.
void BM_FloorReadShow(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(velkin::read_json(f.path));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

// The floor of a save: the indented form of the document written to a new file.
void BM_FloorWriteIndented(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto out = f.path.parent_path() / "floor.json";
    for (auto _ : state)
        velkin::write_json_indented(out, f.document);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

// A window of the tool, its program folder with the shipped language files.
template <typename Tool> struct ToolWindow {
    ToolWindow()
    {
        const auto folder = velkin::to_path(program_dir.path());
        for (const char* code : {"de", "en", "fr", "es"})
            std::filesystem::copy_file(std::filesystem::path(VELKIN_RUNTIME_DIR) /
                                           (std::string(code) + ".cfg"),
                                       folder / (std::string(code) + ".cfg"));
        window = std::make_unique<Tool>(desktop, folder);
        window->show();
        QApplication::processEvents();
    }
    SilentDesktop desktop;
    QTemporaryDir program_dir;
    std::unique_ptr<Tool> window;
};

// The window's load: read on the worker, the checks, the fields, the log (timewright: and the
// overview), painted.
template <typename Tool> void BM_WindowLoad(benchmark::State& state)
{
    Fixture& f = fixture();
    ToolWindow<Tool> w;
    for (auto _ : state) {
        w.window->load_show(QString::fromStdString(f.path.string()));
        w.window->repaint();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

// The window's save of the loaded show: copy, change, write on the worker, log.
template <typename Tool, typename Save> void window_save(benchmark::State& state, Save save)
{
    Fixture& f = fixture();
    ToolWindow<Tool> w;
    w.window->load_show(QString::fromStdString(f.path.string()));
    w.desktop.save_path = QString::fromStdString((f.path.parent_path() / "saved.json").string());
    for (auto _ : state) {
        save(*w.window);
        w.window->repaint();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}

// Range 0: the settings as the window starts (every cue kept, the metadata written back);
// 1: every cue's duration, transition duration and type set.
void BM_WindowSaveTimewright(benchmark::State& state)
{
    const bool set_all = state.range(0) == 1;
    window_save<velkin::timewright::VelkinDurationTransitionTool>(state, [set_all](auto& window) {
        if (set_all) {
            for (const char* name : {"rb_dur_fixed", "rb_trans_dur_zero", "rb_trans_type_set"})
                window.template findChild<QRadioButton*>(QLatin1String(name))->setChecked(true);
        }
        window.apply_and_save();
    });
}

// Range 0: the mapping as the window starts (null group members dropped); 1: groups 1 and 2
// swapped.
void BM_WindowSaveSlotshuffle(benchmark::State& state)
{
    const bool swap = state.range(0) == 1;
    window_save<velkin::slotshuffle::VelkinGroupRemapGUI>(state, [swap](auto& window) {
        if (swap) {
            window.template findChild<QComboBox*>(QStringLiteral("opt_map_group_1"))
                ->setCurrentIndex(1);
            window.template findChild<QComboBox*>(QStringLiteral("opt_map_group_2"))
                ->setCurrentIndex(0);
        }
        window.save_as();
    });
}

// The loads and their floor repeat nine times, for a median and its spread (run them with
// --benchmark_enable_random_interleaving=true so that the repetitions alternate).
BENCHMARK(BM_FloorReadShow)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Repetitions(9);
BENCHMARK(BM_FloorWriteIndented)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_WindowLoad, velkin::timewright::VelkinDurationTransitionTool)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(9);
BENCHMARK_TEMPLATE(BM_WindowLoad, velkin::slotshuffle::VelkinGroupRemapGUI)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(9);
BENCHMARK(BM_WindowSaveTimewright)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_WindowSaveSlotshuffle)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ReferenceReadBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCopyBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWriteBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimewrightTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotshuffleTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewFillWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
