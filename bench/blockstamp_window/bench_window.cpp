// SPDX-License-Identifier: MIT
// The group settings window on generated shows of 1,000 to 20,000 cues, offscreen: one slider step
// (value change, preview updated, the changed widgets painted) and the full refreshes (load, apply,
// group change, language switch). The reference puts the whole preview into a plain text area of
// the pane's size with setPlainText, as a window that wrote out the whole text would on every
// step.
//
// Floors measured in the same run: for a load, reading the same show file with our reader; for an
// apply with backup, copying the file and writing the compact form of the document, and the save
// module's save with its backup (the copy made durable before the show is written) of the same
// document, which is the apply's save without the window. The window
// reads and writes on a worker thread, so these cases measure the CPU time of the whole process
// (all threads) and the wall time.
#include "app.h"

#include "cues/groups.h"
#include "desktop/desktop.h"
#include "desktop/preview_pane.h"
#include "fields.h"
#include "json/json.h"
#include "lang.h"
#include "preview.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "userfiles/qt_paths.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velkin::blockstamp {
namespace {

namespace fs = std::filesystem;

// Answers every dialog at once: the open dialog with the show, every question with yes.
class BenchDesktop final : public Desktop {
public:
    QString show_path;

    QString open_file(QWidget*, const QString&, const QList<FileFilter>&) override
    {
        return show_path;
    }
    QString save_file(QWidget*, const QString&, const QString&, const QList<FileFilter>&) override
    {
        return {};
    }
    void error(QWidget*, const QString&, const QString& text) override
    {
        qFatal("unexpected error box: %s", qPrintable(text));
    }
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return true; }
    ChangedOnDiskChoice changed_on_disk(QWidget*, const QString&, const QString&, const QString&,
                                        const QString&) override
    {
        return ChangedOnDiskChoice::overwrite;
    }
    void open_url(const QString&) override {}
    QDateTime now() override { return QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)); }
};

// A group block holding every catalogue field with a value of its type, varied by cue.
json::Value catalogue_block(std::size_t cue, int group)
{
    json::Object block;
    for (const FieldSpec& spec : COMMON_FIELDS) {
        if (spec.type_name == "float")
            block.set(spec.key, json::Value(static_cast<double>((cue * 7 + group) % 100) / 100.0));
        else if (spec.type_name == "bool")
            block.set(spec.key, json::Value((cue + group) % 2 == 0));
        else if (spec.key == "patternId")
            block.set(spec.key, json::Value(cue % 3 == 0 ? "Beam" : "Still"));
        else
            block.set(spec.key, json::Value("palette-" + std::to_string(cue % 17)));
    }
    return json::Value(std::move(block));
}

json::Value generated_show(std::size_t cue_count)
{
    json::Array cues;
    cues.reserve(cue_count);
    for (std::size_t i = 0; i < cue_count; ++i) {
        json::Object cue{{"name", json::Value("Cue " + std::to_string(i + 1))},
                         {"duration", json::Value(4000)},
                         {"transition", json::Value(json::Object{{"type", json::Value("NONE")},
                                                                 {"duration", json::Value(0)}})}};
        for (int group = 1; group <= 4; ++group)
            cue.set(GROUP_KEYS[static_cast<std::size_t>(group - 1)], catalogue_block(i, group));
        cues.push_back(json::Value(std::move(cue)));
    }
    json::Object show{{"name", json::Value("Bench")}, {"patternCue", json::Value(std::move(cues))}};
    return json::Value(json::Object{{"show", json::Value(std::move(show))}});
}

// One window per show size, kept for the whole run: the real language files in a folder of its
// own (the language switch writes the settings file there), the show loaded, brightness enabled.
struct Window {
    QTemporaryDir dir;
    BenchDesktop desktop;
    std::unique_ptr<App> app;
    QSlider* slider = nullptr;
    QLabel* value_label = nullptr;
    PreviewPane* preview = nullptr;
    QComboBox* languages = nullptr;
    int step = 0;

    explicit Window(std::size_t cue_count)
    {
        const fs::path resources = to_path(dir.path());
        fs::create_directories(resources / "lang");
        for (const auto& entry : fs::directory_iterator(fs::path(VELKIN_RUNTIME_DIR) / "lang"))
            fs::copy_file(entry.path(), resources / "lang" / entry.path().filename());
        const fs::path show = resources / "bench show.json";
        write_json(show, generated_show(cue_count));
        desktop.show_path = to_qstring(show);

        app = std::make_unique<App>(load_lang(resources, "en"), desktop, resources,
                                    load_pattern_id_options(fs::path(VELKIN_RUNTIME_DIR)));
        app->show();
        QApplication::processEvents();
        app->load_show();
        FieldRow* brightness = app->field_row("brightness");
        brightness->enabled_box()->click();
        slider = brightness->slider();
        value_label = brightness->value_label();
        preview = app->findChild<PreviewPane*>(QStringLiteral("txt_preview"));
        languages = app->findChild<QComboBox*>(QStringLiteral("cmb_lang"));
        app->findChild<QCheckBox*>(QStringLiteral("chk_backup"))->setChecked(false);
        QApplication::processEvents();
    }

    fs::path show_path() const { return to_path(desktop.show_path); }

    // Paints what one slider step changes, synchronously.
    void paint_step() const
    {
        slider->repaint();
        value_label->repaint();
        preview->viewport()->repaint();
    }

    // The next slider position, always changing the two-decimal text.
    int next_position() { return (++step % 100) * (FieldRow::SLIDER_STEPS / 100); }
};

std::map<std::size_t, std::unique_ptr<Window>>& windows()
{
    static std::map<std::size_t, std::unique_ptr<Window>> kept;
    return kept;
}

Window& window_for(const benchmark::State& state)
{
    const auto cue_count = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<Window>& window = windows()[cue_count];
    if (!window)
        window = std::make_unique<Window>(cue_count);
    return *window;
}

// The whole preview text built afresh, to check that the timed path showed the real thing.
QString full_preview(const App& app)
{
    std::vector<RowState> rows;
    for (const FieldRow* row : app.field_rows())
        rows.push_back(row->state());
    const json::Array& cues = *app.loaded_show()->cues;
    return QString::fromStdString(preview_head_text(cues, app.target_group(), rows, app.lang()) +
                                  preview_cues_text(cues, app.target_group(), app.lang()));
}

void label(benchmark::State& state, const Window& window)
{
    state.counters["cues"] = static_cast<double>(state.range(0));
    state.counters["preview_lines"] = static_cast<double>(window.preview->line_count());
}

void BM_SliderStep(benchmark::State& state)
{
    Window& w = window_for(state);
    for (auto _ : state) {
        w.slider->setValue(w.next_position());
        w.paint_step();
    }
    if (w.app->preview_text() != full_preview(*w.app))
        state.SkipWithError("the preview does not show the whole text");
    label(state, w);
}

void BM_SliderStepReferenceSetPlainText(benchmark::State& state)
{
    Window& w = window_for(state);
    const QString full = w.app->preview_text();
    QPlainTextEdit reference;
    reference.setFont(w.preview->font());
    reference.setLineWrapMode(QPlainTextEdit::NoWrap);
    reference.resize(w.preview->size());
    reference.show();
    for (auto _ : state) {
        reference.setPlainText(full);
        w.slider->repaint();
        w.value_label->repaint();
        reference.viewport()->repaint();
    }
    label(state, w);
}

// The same step with an accessibility client listening: Qt's accessibility active and an update
// handler installed, as a screen reader would have it.
void BM_SliderStepAccessible(benchmark::State& state)
{
    Window& w = window_for(state);
    static int updates = 0;
    QAccessible::installUpdateHandler([](QAccessibleEvent*) { ++updates; });
    QAccessible::setActive(true);
    for (auto _ : state) {
        w.slider->setValue(w.next_position());
        w.paint_step();
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
    if (w.app->preview_text() != full_preview(*w.app))
        state.SkipWithError("the preview does not show the whole text");
    label(state, w);
    state.counters["accessibility_updates"] = static_cast<double>(updates);
}

void BM_GroupChange(benchmark::State& state)
{
    Window& w = window_for(state);
    auto* groups = w.app->findChild<QButtonGroup*>(QStringLiteral("var_group"));
    int group = 1;
    for (auto _ : state) {
        group = group == 1 ? 2 : 1;
        groups->button(group)->click();
        w.preview->viewport()->repaint();
    }
    groups->button(1)->click();
    label(state, w);
}

void BM_LanguageSwitch(benchmark::State& state)
{
    Window& w = window_for(state);
    int index = 1;
    for (auto _ : state) {
        index = index == 1 ? 0 : 1;  // "en" <-> "de"
        w.languages->setCurrentIndex(index);
        w.app->language_changed();
        w.app->repaint();
    }
    label(state, w);
}

void BM_Load(benchmark::State& state)
{
    Window& w = window_for(state);
    for (auto _ : state) {
        w.app->load_show();
        w.preview->viewport()->repaint();
    }
    label(state, w);
}

// The floor of a load: our reader on the same file.
void BM_LoadFloorRead(benchmark::State& state)
{
    Window& w = window_for(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_json(w.show_path()));
    label(state, w);
}

// An apply with its backup copy, every cue changed; the backups go between passes.
void BM_ApplyWithBackup(benchmark::State& state)
{
    Window& w = window_for(state);
    auto* backup = w.app->findChild<QCheckBox*>(QStringLiteral("chk_backup"));
    backup->setChecked(true);
    for (auto _ : state) {
        w.slider->setValue(w.next_position());
        w.app->apply();
        w.preview->viewport()->repaint();
        state.PauseTiming();
        for (const auto& entry : fs::directory_iterator(w.show_path().parent_path()))
            if (entry.path().filename().string().find(".bak.") != std::string::npos)
                fs::remove(entry.path());
        state.ResumeTiming();
    }
    backup->setChecked(false);
    label(state, w);
}

// The floor of an apply with backup: copying the file and writing the compact form.
void BM_ApplyFloorCopyAndWrite(benchmark::State& state)
{
    Window& w = window_for(state);
    const fs::path copy = w.show_path().parent_path() / "floor copy.json";
    for (auto _ : state) {
        fs::copy_file(w.show_path(), copy, fs::copy_options::overwrite_existing);
        write_json(w.show_path(), w.app->loaded_show()->document);
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
    }
    label(state, w);
}

// The save of an apply with backup alone: the save module's backup copy and compact write of the
// loaded document, as the apply makes them, without the window's work around them.
void BM_ApplyFloorSaveWithBackup(benchmark::State& state)
{
    Window& w = window_for(state);
    SavePlan plan;
    plan.path = w.show_path();
    plan.backup = true;
    plan.content = SaveContent::document(w.app->loaded_show()->document, json::Form::compact);
    for (auto _ : state) {
        plan.backup_time = std::chrono::system_clock::now();
        if (!save_show(plan).saved())
            state.SkipWithError("the save failed");
        state.PauseTiming();
        for (const auto& entry : fs::directory_iterator(w.show_path().parent_path()))
            if (entry.path().filename().string().find(".bak.") != std::string::npos)
                fs::remove(entry.path());
        state.ResumeTiming();
    }
    label(state, w);
}

void BM_Apply(benchmark::State& state)
{
    Window& w = window_for(state);
    for (auto _ : state) {
        // A new value each time, so every apply changes every cue and writes the whole show.
        w.slider->setValue(w.next_position());
        w.app->apply();
        w.preview->viewport()->repaint();
    }
    label(state, w);
}

constexpr std::int64_t SIZES[] = {1000, 5000, 20000};

void sizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : SIZES)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SliderStep)->Apply(sizes);
BENCHMARK(BM_SliderStepAccessible)->Apply(sizes);
BENCHMARK(BM_SliderStepReferenceSetPlainText)->Apply(sizes);
BENCHMARK(BM_GroupChange)->Apply(sizes);
BENCHMARK(BM_LanguageSwitch)->Apply(sizes);
BENCHMARK(BM_Load)->Apply(sizes)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadFloorRead)->Apply(sizes)->MeasureProcessCPUTime();
BENCHMARK(BM_Apply)->Apply(sizes)->MeasureProcessCPUTime();
// The largest shows: loads and applies against their floors, a few passes each.
BENCHMARK(BM_Load)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadFloorRead)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Apply)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ApplyWithBackup)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ApplyFloorCopyAndWrite)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ApplyFloorSaveWithBackup)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace velkin::blockstamp

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The windows go before the application object they need.
    velkin::blockstamp::windows().clear();
    return 0;
}
