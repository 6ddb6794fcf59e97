// SPDX-License-Identifier: MIT
// The list of changes from its construction until it is painted on the screen: at 100,000
// changed cues (two records each at every tenth cue, as an apply of two fields makes them) and,
// as the reference in the same run, at 100 cues. The model makes rows only when shown, so the
// two should take about the same; the goal is within 100 ms at 100,000.
#include "desktop/change_list.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using velkin::ChangeKind;
using velkin::ChangeListDialog;
using velkin::ChangeListTexts;
using velkin::ChangeRecords;
namespace json = velkin::json;

ChangeRecords records_for(std::size_t cues)
{
    ChangeRecords records;
    records.reserve(cues + cues / 10);
    for (std::size_t cue = 1; cue <= cues; ++cue) {
        const std::string label = std::to_string(cue) + "  Cue";
        records.push_back({cue, label, "brightness", ChangeKind::changed, json::Value(0.55),
                           json::Value(0.8)});
        if (cue % 10 == 0)
            records.push_back({cue, label, "secondaryParams", ChangeKind::block_created,
                               std::nullopt, json::parse(R"({"brightness":0.8,"speed":0.5})")});
    }
    return records;
}

ChangeListTexts texts()
{
    ChangeListTexts t;
    t.title = QStringLiteral("Änderungen");
    t.headings = {"Cue", "Bezeichnung", "Stelle", "Art", "Vorher", "Nachher"};
    t.kinds = {"geändert", "hinzugefügt", "entfernt", "Block angelegt", "Typ geändert"};
    t.filter = QStringLiteral("Feld:");
    t.all_fields = QStringLiteral("Alle Felder");
    return t;
}

void open_list(benchmark::State& state)
{
    const ChangeRecords records = records_for(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ChangeListDialog dialog(records, texts());
        dialog.show();
        QApplication::processEvents();
        // Painted: the view has asked for its rows in sight.
        QImage picture(dialog.size(), QImage::Format_ARGB32);
        dialog.render(&picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["records"] = static_cast<double>(records.size());
}

BENCHMARK(open_list)->Name("BM_OpenChangeListReference")->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(open_list)->Name("BM_OpenChangeList")->Arg(100000)->Unit(benchmark::kMillisecond);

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
    return 0;
}
