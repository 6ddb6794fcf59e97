// SPDX-License-Identifier: MIT
// The start of a headless run over many shows: the command line read and each output checked
// against every show (timewright --dry-run -o folder/ SHOW...), against the floor measured in the
// same run, the irreducible part of it: the same arguments parsed and each show and output looked
// at once (one stat each). The goal: 10,000 shows start within a second.
//   start/timewright/N   timewright::parse_arguments for N shows
//   start/floor/N        QCommandLineParser over the same arguments plus 2N stats
#include "timewright_headless.h"

#include <benchmark/benchmark.h>

#include <QCommandLineParser>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// The command line for N shows in a folder of their own (made once per N), with an empty
// output folder beside them.
const QStringList& command_line(std::int64_t shows)
{
    static QTemporaryDir dir;
    static std::map<std::int64_t, QStringList> made;
    QStringList& arguments = made[shows];
    if (arguments.isEmpty()) {
        const fs::path folder = fs::path(dir.path().toStdString()) / std::to_string(shows);
        fs::create_directories(folder / "out");
        arguments = {QStringLiteral("timewright"), QStringLiteral("--dry-run"),
                     QStringLiteral("--duration"), QStringLiteral("60"), QStringLiteral("-o"),
                     QString::fromStdString((folder / "out").string())};
        for (std::int64_t i = 0; i < shows; ++i) {
            const fs::path show = folder / ("show_" + std::to_string(i) + ".json");
            std::ofstream(show) << R"({"show":{"name":"Gala","patternCue":[]}})";
            arguments << QString::fromStdString(show.string());
        }
    }
    return arguments;
}

void start_timewright(benchmark::State& state)
{
    const QStringList& arguments = command_line(state.range(0));
    for (auto _ : state) {
        const velkin::timewright::Job job = velkin::timewright::parse_arguments(arguments);
        benchmark::DoNotOptimize(job.outputs.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void start_floor(benchmark::State& state)
{
    const QStringList& arguments = command_line(state.range(0));
    for (auto _ : state) {
        QCommandLineParser parser;
        const QCommandLineOption output(QStringList{QStringLiteral("o")}, QString(),
                                        QStringLiteral("PATH"));
        parser.addOption(output);
        parser.addOption(QCommandLineOption(QStringLiteral("dry-run")));
        parser.addOption(QCommandLineOption(QStringLiteral("duration"), QString(),
                                            QStringLiteral("N")));
        parser.parse(arguments);
        const fs::path out = parser.value(output).toStdString();
        std::int64_t found = 0;
        for (const QString& show : parser.positionalArguments()) {
            const fs::path path = show.toStdString();
            struct stat st {};
            found += ::stat(path.c_str(), &st) == 0;
            found += ::stat((out / path.filename()).c_str(), &st) == 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(start_timewright)->Name("start/timewright")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(start_floor)->Name("start/floor")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
