// SPDX-License-Identifier: MIT
// --compare, --history and --restore of all three programs, run as child processes: one
// implementation behind three command lines, which compare and history never write through.
#include "userfiles/qt_paths.h"
#include "temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Starts three command line programs as child processes and checks their exit status, standard
// output and standard error against expected text. Versions lays out a temporary directory with a
// show and its backups, run launches one program with a fixed environment, and files_in takes a
// snapshot of the directory. The compare and history tests share one Versions across the programs
// and compare snapshots from before and after, so a stray write fails them. Restoring changes the
// show, so that test builds a new Versions for each program.
const char* const PROGRAMS[] = {"blockstamp", "timewright", "slotshuffle"};

// The status stays -1 when the child did not start, ran out of time or crashed; the tests expect
// 0, 1 or 2, so such a run cannot pass for a real result.
struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

ChildRun run(const char* program, const QStringList& arguments)
{
    // Starts empty instead of copying the parent's environment, so the locale and time zone of the
    // machine cannot change the text under test.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    // Sanitizer settings are the one thing handed on, and only where the parent has them.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        if (inherited.contains(key))
            environment.insert(key, inherited.value(key));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(to_qstring(fs::path(VELKIN_RUNTIME_DIR) / program), arguments);
    ChildRun result;
    // On a timeout the caller gets the default result along with the recorded failure; the
    // QProcess destructor then kills a child that is still running.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        ADD_FAILURE() << program << " did not run";
        return result;
    }
    // exitCode() is only meaningful after a normal exit, so a crash is mapped to -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

// Pairs each name with the full content in an ordered set, so snapshots compare equal whatever
// order the directory is listed in, and an added, removed, renamed or rewritten file makes them
// differ.
std::set<std::pair<fs::path, std::string>> files_in(const fs::path& dir)
{
    std::set<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files.emplace(entry.path().filename(), read_bytes(entry.path()));
    return files;
}

QString q(const fs::path& path)
{
    return to_qstring(path);
}

// A show and two older versions of it beside it, and a backup that is no show.
struct Versions {
    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    TempDir dir;
    fs::path show = dir.file("gala.json");
    fs::path older = dir.file("gala.json.bak.20260314-150926");
    fs::path oldest = dir.file("gala.json.bak.20260301-090000");
    fs::path broken = dir.file("gala.json.bak.20260310-120000");
    fs::path same_second = dir.file("gala.json.bak.20260314-150926-2");

    Versions()
    {
        write_bytes(show, R"({"show":{"name":"Gala","patternCue":[)"
                          R"({"name":"Intro","params":{"speed":0.5}},{"name":"Verse"},)"
                          R"({"name":"Outro","duration":60}]}})");
        // The same show in another layout and member order, with one value changed and a cue
        // fewer.
        write_bytes(older, "{\"show\": {\n  \"patternCue\": [\n"
                           "    {\"params\": {\"speed\": 0.5}, \"name\": \"Intro\"},\n"
                           "    {\"duration\": 30, \"name\": \"Outro\"}\n  ],\n"
                           "  \"name\": \"Gala\"\n}}\n");
        // Byte for byte the text of the show, so comparing the two gives no difference.
        write_bytes(oldest, R"({"show":{"name":"Gala","patternCue":[)"
                            R"({"name":"Intro","params":{"speed":0.5}},{"name":"Verse"},)"
                            R"({"name":"Outro","duration":60}]}})");
        write_bytes(broken, "{\"show\": ");
        // A valid show with an empty cue list: all three cues of the current show count as
        // differing from it.
        write_bytes(same_second, R"({"show":{"name":"Gala","patternCue":[]}})");
    }
};

TEST(HeadlessVersions, CompareListsTheDifferencesAndExitsLikeDiff)
{
    Versions v;
    const auto before = files_in(v.dir.path());
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const ChildRun differ = run(program, {"--compare", q(v.older), q(v.show)});
        EXPECT_EQ(differ.status, 1) << differ.err;
        // Verse exists only in the second show, so the whole cue is added and the member column is
        // empty. Outro is second in the older file but is listed as cue 3, its place in the second
        // show. The changed layout and member order of Intro yield no line.
        EXPECT_EQ(differ.out, "2\t002  Verse\t\tadded\t<absent>\t{\"name\":\"Verse\"}\n"
                              "3\t003  Outro\tduration\tchanged\t30\t60\n");
        const ChildRun json = run(program, {"--json", "--compare", q(v.older), q(v.show)});
        EXPECT_EQ(json.status, 1) << json.err;
        // The same two differences, one JSON object per line; the absent side is null here instead
        // of <absent>.
        EXPECT_EQ(json.out, R"({"show":")" + v.show.string() +
                                R"(","cue":2,"label":"002  Verse","where":"","kind":"added",)"
                                R"("before":null,"after":{"name":"Verse"}})" "\n"
                                R"({"show":")" + v.show.string() +
                                R"(","cue":3,"label":"003  Outro","where":"duration",)"
                                R"("kind":"changed","before":30,"after":60})" "\n");
        // The name pattern drops the Verse line; one difference remains, so the status is still 1.
        const ChildRun limited =
            run(program, {"--compare", q(v.older), q(v.show), "--cue-name", "Out*"});
        EXPECT_EQ(limited.status, 1) << limited.err;
        EXPECT_EQ(limited.out, "3\t003  Outro\tduration\tchanged\t30\t60\n");
        const ChildRun equal = run(program, {"--compare", q(v.oldest), q(v.show)});
        EXPECT_EQ(equal.status, 0) << equal.err;
        EXPECT_EQ(equal.out, "");
    }
    EXPECT_EQ(files_in(v.dir.path()), before);
}

TEST(HeadlessVersions, CompareRefusesWhatIsNoShow)
{
    Versions v;
    // Well-formed JSON without a cue list, to tell this refusal from the one for broken JSON.
    write_bytes(v.dir.file("list.json"), R"({"items":[1,2]})");
    struct Case {
        const char* what;
        QStringList arguments;
        int status;
        // A fragment looked for in standard error, so the rest of the message may vary.
        std::string said;
    };
    const Case cases[] = {
        {"not JSON", {"--compare", q(v.broken), q(v.show)}, 2, "is no show: not JSON (line 1"},
        {"no cue list", {"--compare", q(v.show), q(v.dir.file("list.json"))}, 2,
         "is no show: it holds no cue list"},
        {"gone", {"--compare", q(v.dir.file("gone.json")), q(v.show)}, 2, "gone.json"},
        {"one show only", {"--compare", q(v.show)}, 2, "--compare takes two shows"},
        {"another option", {"--compare", q(v.show), q(v.show), "--dry-run"}, 2, "--dry-run"},
    };
    for (const char* program : PROGRAMS)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.what);
            const ChildRun result = run(program, c.arguments);
            // Status 2 keeps a refusal apart from 0 for equal shows and 1 for differing ones.
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        }
}

TEST(HeadlessVersions, HistoryListsTheBackupsNewestFirstAndSkipsWhatIsNoShow)
{
    Versions v;
    const auto before = files_in(v.dir.path());
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const ChildRun plain = run(program, {"--history", q(v.show)});
        EXPECT_EQ(plain.status, 0) << plain.err;
        // Columns are time, size, number of differing cues and path. The files were all written
        // just now, so the times can only come from the stamps in their names. Of the two backups
        // with the same stamp, the one with the -2 suffix comes first. The counts 3, 2 and 0 are
        // against the current show.
        EXPECT_EQ(plain.out,
                  "2026-03-14 15:09:26\t" + std::to_string(fs::file_size(v.same_second)) + "\t3\t" +
                      v.same_second.string() + "\n" +
                  "2026-03-14 15:09:26\t" + std::to_string(fs::file_size(v.older)) + "\t2\t" +
                  v.older.string() + "\n" + "2026-03-01 09:00:00\t" +
                  std::to_string(fs::file_size(v.oldest)) + "\t0\t" + v.oldest.string() + "\n");
        // The broken backup is reported on standard error and left out of the list, yet the status
        // stays 0.
        EXPECT_NE(plain.err.find(v.broken.string() + "\" is no show: not JSON"), std::string::npos)
            << plain.err;
        const ChildRun json = run(program, {"--history", q(v.show), "--json"});
        EXPECT_EQ(json.status, 0) << json.err;
        // The text searched for stops before the size, which is therefore not checked here.
        EXPECT_NE(json.out.find(R"({"backup":")" + v.oldest.string() +
                                R"(","time":"2026-03-01 09:00:00","size":)"),
                  std::string::npos)
            << json.out;
        EXPECT_NE(json.out.find(R"("cues_differing":0})"), std::string::npos) << json.out;
    }
    EXPECT_EQ(files_in(v.dir.path()), before);
}

TEST(HeadlessVersions, EveryProgramRestoresABackupAfterBackingUpTheShow)
{
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        // Built inside the loop because a restore overwrites the show and adds a backup; the next
        // program needs the starting state again.
        Versions v;
        const std::string current = read_bytes(v.show);
        // Only the backup is named on the command line; the program has to work out which show it
        // belongs to.
        const ChildRun result = run(program, {"--restore", q(v.older)});
        // Stops the whole test on failure, since the checks below make sense only after a
        // completed restore.
        ASSERT_EQ(result.status, 0) << result.err;
        // Compares bytes, so the backup's unusual layout and member order must survive the
        // restore.
        EXPECT_EQ(read_bytes(v.show), read_bytes(v.older));
        // The show as it was is a new backup, the newest of its history.
        const ChildRun history = run(program, {"--history", q(v.show)});
        const std::string newest = history.out.substr(0, history.out.find('\n'));
        // The path is the last column, so it is whatever follows the last tab of the first line.
        const fs::path made = newest.substr(newest.rfind('\t') + 1);
        EXPECT_EQ(read_bytes(made), current);
        // The saved show differs from the restored one in the same two cues, Verse and Outro,
        // hence a count of 2.
        EXPECT_TRUE(newest.find("\t2\t") != std::string::npos) << newest;
        EXPECT_NE(result.out.find("changed=2"), std::string::npos) << result.out;
    }
}

}  // namespace
}  // namespace velkin
