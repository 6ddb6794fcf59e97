// SPDX-License-Identifier: MIT
// A change of the cue selection, typed into the Cues row of each window, until the window shows
// it: blockstamp's preview made again over the selected cues (head and line index) and painted;
// timewright's overview marks and the line above it; slotshuffle's status. Each case alternates
// between two selections so that every iteration changes what is shown. The goals: within a
// frame (16.7 ms) at 20,000 cues and within 100 ms at 100,000.
//
// Reference in the same run: blockstamp's slider step on the same window (the value changed, the
// preview's head made again, the changed widgets painted), whose goal is also a frame.
//
// Shows are generated in-process: each cue has a name (every tenth with an umlaut, so the name
// pattern also takes the slower way of names beyond ASCII), a duration, a transition and four
// group blocks.
#include "app.h"

#include "cues/groups.h"
#include "desktop/desktop.h"
#include "desktop/preview_pane.h"
#include "fields.h"
#include "json/json.h"
#include "lang.h"
#include "showfile/show_file.h"
#include "slotshuffle_window.h"
#include "timewright_window.h"
#include "userfiles/qt_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using velkin::json::Array;
using velkin::json::Object;
using velkin::json::Value;

class BenchDesktop final : public velkin::Desktop {
public:
    QString open_file(QWidget*, const QString&, const QList<velkin::FileFilter>&) override
    {
        return {};
    }
    QString save_file(QWidget*, const QString&, const QString&,
                      const QList<velkin::FileFilter>&) override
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
    velkin::ChangedOnDiskChoice changed_on_disk(QWidget*, const QString&, const QString&,
                                                const QString&, const QString&) override
    {
        return velkin::ChangedOnDiskChoice::cancel;
    }
    void open_url(const QString&) override {}
    QDateTime now() override { return QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)); }
};

Value group_block(std::size_t cue, int group)
{
    Object block;
    for (const velkin::blockstamp::FieldSpec& spec : velkin::blockstamp::COMMON_FIELDS) {
        if (spec.type_name == "float")
            block.set(spec.key, Value(static_cast<double>((cue * 7 + group) % 100) / 100.0));
        else if (spec.type_name == "bool")
            block.set(spec.key, Value((cue + group) % 2 == 0));
        else
            block.set(spec.key, Value("palette-" + std::to_string(cue % 17)));
    }
    return Value(std::move(block));
}

Value generated_show(std::size_t cue_count)
{
    Array cues;
    cues.reserve(cue_count);
    for (std::size_t i = 0; i < cue_count; ++i) {
        const std::string name = (i % 10 == 3 ? "Szene \u00c4 " : "Cue ") + std::to_string(i + 1);
        Object cue{{"name", Value(name)},
                   {"duration", Value(4000)},
                   {"transition", Value(Object{{"type", Value("NONE")}, {"duration", Value(0)}})}};
        for (int group = 1; group <= 4; ++group)
            cue.set(velkin::GROUP_KEYS[static_cast<std::size_t>(group - 1)], group_block(i, group));
        cues.push_back(Value(std::move(cue)));
    }
    Object show{{"name", Value("Bench")}, {"patternCue", Value(std::move(cues))}};
    return Value(Object{{"show", Value(std::move(show))}});
}

// The program folder of the build (language files) copied, and one show per size.
struct Files {
    QTemporaryDir dir;
    fs::path root = velkin::to_path(dir.path());
    std::map<std::size_t, fs::path> shows;

    Files()
    {
        fs::create_directories(root / "lang");
        for (const auto& entry : fs::directory_iterator(fs::path(VELKIN_RUNTIME_DIR) / "lang"))
            fs::copy_file(entry.path(), root / "lang" / entry.path().filename());
        for (const char* file : {"de.cfg", "en.cfg", "fr.cfg", "es.cfg"})
            fs::copy_file(fs::path(VELKIN_RUNTIME_DIR) / file, root / file);
    }

    const fs::path& show(std::size_t cues)
    {
        fs::path& path = shows[cues];
        if (path.empty()) {
            path = root / ("show " + std::to_string(cues) + ".json");
            velkin::write_json(path, generated_show(cues));
        }
        return path;
    }
};

Files& files()
{
    static Files kept;
    return kept;
}

BenchDesktop& desktop()
{
    static BenchDesktop kept;
    return kept;
}

template <typename W> W* child(QWidget& window, const char* name)
{
    W* found = window.findChild<W*>(QLatin1String(name));
    if (found == nullptr)
        qFatal("no %s", name);
    return found;
}

// One window of each tool per size, the show loaded, kept for the whole run.
struct Windows {
    std::unique_ptr<velkin::blockstamp::App> blockstamp;
    std::unique_ptr<velkin::timewright::VelkinDurationTransitionTool> timewright;
    std::unique_ptr<velkin::slotshuffle::VelkinGroupRemapGUI> slotshuffle;
};

std::map<std::size_t, Windows>& windows()
{
    static std::map<std::size_t, Windows> kept;
    return kept;
}

Windows& windows_for(std::size_t cues)
{
    Windows& w = windows()[cues];
    if (w.blockstamp)
        return w;
    const fs::path& show = files().show(cues);
    const fs::path& root = files().root;
    w.blockstamp = std::make_unique<velkin::blockstamp::App>(
        velkin::blockstamp::load_lang(root, "de"), desktop(), root,
        velkin::blockstamp::load_pattern_id_options(fs::path(VELKIN_RUNTIME_DIR)));
    w.blockstamp->resize(1366, 768);
    w.blockstamp->show();
    w.blockstamp->load_show_file(velkin::to_qstring(show));
    w.blockstamp->field_row("brightness")->enabled_box()->click();
    w.timewright =
        std::make_unique<velkin::timewright::VelkinDurationTransitionTool>(desktop(), root);
    w.timewright->show();
    w.timewright->load_show(velkin::to_qstring(show));
    w.slotshuffle = std::make_unique<velkin::slotshuffle::VelkinGroupRemapGUI>(desktop(), root);
    w.slotshuffle->show();
    w.slotshuffle->load_show(velkin::to_qstring(show));
    QApplication::processEvents();
    return w;
}

// The two selections a case alternates between: by numbers (two ranges that cover most of the
// show) or by name (a pattern that every cue's name is matched against).
struct Selections {
    const char* numbers[2];
    const char* patterns[2];
};
const Selections BY_NUMBERS = {{"1-4000, 6000-", "2-"}, {"", ""}};
const Selections BY_NAME = {{"", ""}, {"cue 1*", "*\u00e4 2*"}};

void type_selection(QWidget& window, const Selections& selections, int step)
{
    child<QLineEdit>(window, "entry_cues")->setText(QString::fromUtf8(selections.numbers[step % 2]));
    child<QLineEdit>(window, "entry_cue_name")
        ->setText(QString::fromUtf8(selections.patterns[step % 2]));
}

void label(benchmark::State& state)
{
    state.counters["cues"] = static_cast<double>(state.range(0));
}

void selection_change_blockstamp(benchmark::State& state, const Selections& selections)
{
    Windows& w = windows_for(static_cast<std::size_t>(state.range(0)));
    auto* preview = child<velkin::common_widgets::PreviewPane>(*w.blockstamp, "txt_preview");
    int step = 0;
    for (auto _ : state) {
        type_selection(*w.blockstamp, selections, ++step);
        preview->viewport()->repaint();
    }
    if (w.blockstamp->preview_text().isEmpty())
        state.SkipWithError("no preview");
    state.counters["preview_lines"] = static_cast<double>(preview->line_count());
    type_selection(*w.blockstamp, {{"", ""}, {"", ""}}, 0);
    label(state);
}

void BM_SelectionChangeBlockstamp(benchmark::State& state)
{
    selection_change_blockstamp(state, BY_NUMBERS);
}

void BM_NameChangeBlockstamp(benchmark::State& state)
{
    selection_change_blockstamp(state, BY_NAME);
}

void selection_change_timewright(benchmark::State& state, const Selections& selections)
{
    Windows& w = windows_for(static_cast<std::size_t>(state.range(0)));
    auto* overview = child<velkin::common_widgets::PreviewPane>(*w.timewright, "txt_overview");
    auto* line = child<QLabel>(*w.timewright, "lbl_overview_selection");
    int step = 0;
    for (auto _ : state) {
        type_selection(*w.timewright, selections, ++step);
        line->repaint();
        overview->viewport()->repaint();
    }
    if (line->text().isEmpty())
        state.SkipWithError("the line above the overview is empty");
    type_selection(*w.timewright, {{"", ""}, {"", ""}}, 0);
    label(state);
}

void BM_SelectionChangeTimewright(benchmark::State& state)
{
    selection_change_timewright(state, BY_NUMBERS);
}

void BM_NameChangeTimewright(benchmark::State& state)
{
    selection_change_timewright(state, BY_NAME);
}

void BM_SelectionChangeSlotshuffle(benchmark::State& state)
{
    Windows& w = windows_for(static_cast<std::size_t>(state.range(0)));
    auto* status = child<QLabel>(*w.slotshuffle, "lbl_cue_status");
    int step = 0;
    for (auto _ : state) {
        type_selection(*w.slotshuffle, BY_NAME, ++step);
        status->repaint();
    }
    type_selection(*w.slotshuffle, {{"", ""}, {"", ""}}, 0);
    label(state);
}

// The reference: a slider step of blockstamp's window, every cue listed.
void BM_SliderStepReference(benchmark::State& state)
{
    Windows& w = windows_for(static_cast<std::size_t>(state.range(0)));
    velkin::blockstamp::FieldRow* row = w.blockstamp->field_row("brightness");
    QSlider* slider = row->slider();
    auto* preview = child<velkin::common_widgets::PreviewPane>(*w.blockstamp, "txt_preview");
    int step = 0;
    for (auto _ : state) {
        slider->setValue((++step % 100) * (velkin::blockstamp::FieldRow::SLIDER_STEPS / 100));
        slider->repaint();
        row->value_label()->repaint();
        preview->viewport()->repaint();
    }
    label(state);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SliderStepReference)->Apply(sizes);
BENCHMARK(BM_SelectionChangeBlockstamp)->Apply(sizes);
BENCHMARK(BM_NameChangeBlockstamp)->Apply(sizes);
BENCHMARK(BM_SelectionChangeTimewright)->Apply(sizes);
BENCHMARK(BM_NameChangeTimewright)->Apply(sizes);
BENCHMARK(BM_SelectionChangeSlotshuffle)->Apply(sizes);

}  // namespace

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
    windows().clear();
    return 0;
}
