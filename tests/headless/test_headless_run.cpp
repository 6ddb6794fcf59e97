// SPDX-License-Identifier: MIT
// The real programs run headless as child processes, with an environment that holds neither
// DISPLAY nor QT_QPA_PLATFORM: exit status, report lines and JSON Lines, and the written bytes
// compared with what each window writes for the same input and the same settings.
#include "app.h"
#include "cli/version.h"
#include "fake_desktop.h"
#include "fields.h"
#include "json/json.h"
#include "lang.h"
#include "showfile/show_file.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_window.h"
#include "userfiles/qt_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Each cue holds something awkward. Intro has a number stored as text and an integer too large for
// 64 bits, Mitte has null where a block belongs and a duration written 60.0, and the last cue has
// no name, a text in place of a block, an escaped letter and NaN. The raw string keeps the
// backslash of the escape, so the file holds the escape itself.
const char* const SHOW = R"({"show": {"name": " Gala ", "id": "g1", "patternCue": [
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2},
   "params": {"brightness": 1, "speed": "0.5"},
   "secondaryParams": {"shape": "RANDOM", "blackout": 0, "big": 123456789012345678901234567890}},
  {"name": "Mitte", "duration": 60.0, "params": null, "secondaryParams": {"brightness": 0.125}},
  {"duration": 30, "params": {"brightness": 0.50}, "secondaryParams": "off",
   "tertiaryParams": {"speed": 1, "note": "\u00e9 NaN", "x": NaN}}
]}})";

// One finished child. The status stays -1 unless the program ended normally, so a crash or a
// timeout equals none of the expected codes.
struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;

    // Splits standard output into lines without their line breaks. "a\nb\n" gives two lines and no
    // empty third one; a last line without a line break is still returned, and empty output gives
    // no lines.
    std::vector<std::string> out_lines() const
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = out.find('\n', start);
            // When no further line break is found the length comes out far too large, and substr
            // cuts it to the rest of the text.
            lines.push_back(out.substr(start, end - start));
            // Sets the start to the end of the text after a last unfinished line; adding 1 to npos
            // would wrap to 0 and begin again.
            start = end == std::string::npos ? out.size() : end + 1;
        }
        return lines;
    }
};

// An environment holding only a locale and the sanitizers' settings of a sanitizer build: no
// display, no platform plugin, no home.
QProcessEnvironment bare_environment()
{
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Absent variables are skipped and not passed on as empty ones.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        if (inherited.contains(key))
            environment.insert(key, inherited.value(key));
    }
    return environment;
}

// Runs a program of the build in the bare environment.
ChildRun run(const char* program, const QStringList& arguments)
{
    const QProcessEnvironment environment = bare_environment();
    QProcess process;
    process.setProcessEnvironment(environment);
    // Started by its path in the build's runtime folder, so no installed program of the same name
    // can be picked up.
    process.start(to_qstring(fs::path(VELKIN_RUNTIME_DIR) / program), arguments);
    ChildRun result;
    // Ten seconds to start, a minute to finish. The returned result then still holds status -1, so
    // the caller's check of the status fails as well.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        ADD_FAILURE() << program << " did not run";
        return result;
    }
    // A crashed process has no meaningful exit code.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

QString q(const fs::path& path)
{
    return to_qstring(path);
}

// Every file below the folder with its bytes.
std::set<std::pair<fs::path, std::string>> snapshot(const fs::path& dir)
{
    // Keeps full paths, so files of the same name in different subfolders stay apart. Folders are
    // left out: an empty output folder neither appears here nor disturbs a comparison.
    std::set<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files.emplace(entry.path(), read_bytes(entry.path()));
    return files;
}

// Finds backups by the show's whole file name followed by ".bak.", which does not match the show
// itself. The order is that of the folder and is not defined, so with several backups only their
// number can be relied on.
std::vector<fs::path> backups_of(const fs::path& show)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(show.parent_path()))
        if (entry.path().filename().string().starts_with(show.filename().string() + ".bak."))
            found.push_back(entry.path());
    return found;
}

// A missing widget is reported by name, but null is still returned and the test goes on to use it.
template <typename W> W* child(QWidget& window, const char* name)
{
    W* found = window.findChild<W*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The env program prints the environment it is given, which makes the bare environment visible
// from inside a child.
TEST(HeadlessRun, TheChildEnvironmentHasNoDisplay)
{
    // Guards the other tests: what they run must really lack a display and a platform plugin,
    // whatever the test itself runs with.
    QProcess env;
    env.setProcessEnvironment(bare_environment());
    env.start(QStringLiteral("/usr/bin/env"), {});
    ASSERT_TRUE(env.waitForFinished(10000));
    const std::string seen = env.readAllStandardOutput().toStdString();
    // Shows that the output was really read; with an empty text the checks for absent names below
    // would pass without meaning anything.
    EXPECT_NE(seen.find("LC_ALL=C.UTF-8\n"), std::string::npos);
    // The first name also matches within WAYLAND_DISPLAY, which is equally unwanted.
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME="})
        EXPECT_EQ(seen.find(name), std::string::npos) << name;
    EXPECT_TRUE(QProcessEnvironment::systemEnvironment().contains(
        QStringLiteral("QT_QPA_PLATFORM")));  // set for this test by CTest, not passed on
}

// Changes one copy of the show by the command line and another by working the window's widgets,
// then compares the bytes.
TEST(HeadlessRun, BlockstampAppliesAsTheWindowDoesAndKeepsABackup)
{
    TempDir dir;
    const fs::path show = dir.file("club night.json");
    const fs::path by_window = dir.file("window.json");
    write_bytes(show, SHOW);
    write_bytes(by_window, SHOW);

    // Group 2 is the secondaryParams block. In Intro the options add brightness, turn blackout
    // from 0 to true and replace the shape; Mitte has the brightness already and gains the other
    // two; the third cue holds the text "off" there and is left alone. Hence two changed, one
    // change of type and one skipped.
    const ChildRun result = run("blockstamp", {"--group", "2", "--set", "brightness=0.125", "--set",
                                          "blackout=ja", "--set", "shape=RADIAL",
                                          "--create-missing-group", q(show)});
    ASSERT_EQ(result.status, 0) << result.err;
    // The stamp in the backup's name depends on the clock, so the file is looked up and its path
    // is then used in the expected report line.
    const std::vector<fs::path> backups = backups_of(show);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_bytes(backups[0]), SHOW);
    EXPECT_EQ(result.out, "ok\tcues=3\tselected=3\tchanged=2\ttype_changes=1\tskipped=1\tbackup=" +
                              backups[0].string() + "\toutput=" + show.string() +
                              "\tshow=" + show.string() + "\n");
    EXPECT_EQ(result.err, "");

    // The window, with the same choices made in its rows.
    FakeDesktop desktop;
    blockstamp::App window(blockstamp::load_lang(VELKIN_RUNTIME_DIR, "en"), desktop,
                           VELKIN_RUNTIME_DIR,
                           blockstamp::load_pattern_id_options(VELKIN_RUNTIME_DIR),
                           dir.path() / "settings");
    window.show();
    // The window asks for the file to open, so the path is queued before load_show is called.
    desktop.open_answers.push_back(q(by_window));
    window.load_show();
    child<QRadioButton>(window, "rb_group_2")->click();
    // The rows are switched on first, since a row that is off is not applied whatever value its
    // widget shows.
    for (const char* key : {"brightness", "blackout", "shape"})
        window.field_row(key)->enabled_box()->click();
    // 1250 ten-thousandths, the 0.125 of the command line.
    child<QSlider>(window, "brightness_slider")->setValue(1250);
    child<QCheckBox>(window, "blackout_toggle")->click();
    QComboBox* shape = child<QComboBox>(window, "shape_choice");
    shape->setCurrentIndex(shape->findText(QStringLiteral("RADIAL")));
    child<QCheckBox>(window, "chk_create_missing")->click();
    // The window asks before it changes the show, and without a queued yes the click would have no
    // answer to go on.
    desktop.question_answers.push_back(true);
    child<QPushButton>(window, "btn_apply")->click();
    // One information dialog tells that the apply ran to its end; without it, the byte comparison
    // below would have less to explain a difference.
    ASSERT_EQ(desktop.of_kind("information").size(), 1u);

    EXPECT_EQ(read_bytes(show), read_bytes(by_window));
    // Rules out that both sides agree only because neither changed its file.
    EXPECT_NE(read_bytes(show), SHOW);
}

// For group 1, Intro's brightness is already 1 and its speed goes from the text "0.5" to a number,
// which is the one change of type. Mitte's params is null and no creation was asked for, so it is
// skipped; the third cue changes in both fields. That gives changed 2 and skipped 1.
TEST(HeadlessRun, BlockstampDryRunReportsTheConfirmationsCountsAndWritesNothing)
{
    TempDir dir;
    const fs::path show = dir.file("a.json");
    write_bytes(show, SHOW);
    const ChildRun result = run("blockstamp", {"--group", "1", "--set", "brightness=1", "--set",
                                          "speed=0.5", "--dry-run", "--json", q(show)});
    ASSERT_EQ(result.status, 0) << result.err;
    const json::Value line = json::parse(result.out);
    // Compared as text, so the order of the members belongs to the expected format. The backup and
    // output of a dry run are null in JSON, where the plain line has a dash.
    EXPECT_EQ(json::to_compact(line),
              R"({"show":")" + show.string() +
                  R"(","cues":3,"selected":3,"changed":2,"type_changes":1,"skipped":1,)"
                  R"("backup":null,)"
                  R"("output":null,"error":null})");
    // The snapshot also excludes a backup or a temporary file left beside the show.
    EXPECT_EQ(snapshot(dir.path()), (std::set<std::pair<fs::path, std::string>>{{show, SHOW}}));
}

// Each program prints its report line first and then one record for each changed value, in cue
// order. Cue number 0 with an empty label stands for the show's own metadata.
TEST(HeadlessRun, ChangesFollowEachShowsLinePlainAndAsJsonAndWriteNothingInADryRun)
{
    TempDir dir;
    const fs::path show = dir.file("a.json");
    write_bytes(show, SHOW);
    // The show's path is left out of the arguments and added when the case is run.
    struct Case {
        const char* program;
        QStringList arguments;
        std::vector<std::string> records;  // the lines after the report line
    };
    const std::string path = show.string();
    // Values that are already right give no record: Intro's brightness is 1 before and after.
    // Neither does a skipped cue, so Mitte is missing from the first two cases. An absent value is
    // null in JSON, and the integer beyond 64 bits must come through with all its digits.
    const Case cases[] = {
        {"blockstamp",
         {"--group", "1", "--set", "brightness=1", "--set", "speed=0.5", "--dry-run", "--changes"},
         {"1\t001  Intro\tparams.speed\ttype changed\t'0.5'\t0.5",
          "3\t003  <cue>\tparams.brightness\tchanged\t0.5\t1.0",
          "3\t003  <cue>\tparams.speed\tadded\t<absent>\t0.5"}},
        {"blockstamp",
         {"--group", "1", "--set", "speed=0.5", "--dry-run", "--changes", "--json"},
         {R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"params.speed",)"
          R"("kind":"type changed","before":"0.5","after":0.5})",
          R"({"show":")" + path + R"(","cue":3,"label":"003  <cue>","where":"params.speed",)"
          R"("kind":"added","before":null,"after":0.5})"}},
        {"timewright",
         {"--duration", "60", "--remove-transition-type", "--dry-run", "--changes"},
         // The batch tools write the show's name back trimmed: that is a change too.
         {"0\t\tshow.name\tchanged\t' Gala '\t'Gala'",
          "1\t001  Intro\ttransition.type\tremoved\t'FADE'\t<absent>",
          "2\t002  Mitte\tduration\tchanged\t60.0\t60", "3\t003  <cue>\tduration\tchanged\t30\t60"}},
        // The metadata a batch tool writes back is listed before the cues.
        {"timewright",
         {"--name", "Tour", "--id", "g2", "--description", "x", "--cues", "3", "--duration", "60",
          "--dry-run", "--changes"},
         {"0\t\tshow.name\tchanged\t' Gala '\t'Tour'", "0\t\tshow.id\tchanged\t'g1'\t'g2'",
          "0\t\tshow.description\tadded\t<absent>\t'x'",
          "3\t003  <cue>\tduration\tchanged\t30\t60"}},
        // A block moved over another is listed field by field.
        {"slotshuffle",
         {"--map", "2,1,3,4", "--cues", "1", "--dry-run", "--changes", "--json"},
         {R"({"show":")" + path + R"(","cue":0,"label":"","where":"show.name",)"
          R"("kind":"changed","before":" Gala ","after":"Gala"})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"params.brightness",)"
          R"("kind":"removed","before":1,"after":null})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"params.speed",)"
          R"("kind":"removed","before":"0.5","after":null})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"params.shape",)"
          R"("kind":"added","before":null,"after":"RANDOM"})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"params.blackout",)"
          R"("kind":"added","before":null,"after":0})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"params.big",)"
          R"("kind":"added","before":null,"after":123456789012345678901234567890})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"secondaryParams.shape",)"
          R"("kind":"removed","before":"RANDOM","after":null})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"secondaryParams.blackout",)"
          R"("kind":"removed","before":0,"after":null})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"secondaryParams.big",)"
          R"("kind":"removed","before":123456789012345678901234567890,"after":null})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"secondaryParams.brightness",)"
          R"("kind":"added","before":null,"after":1})",
          R"({"show":")" + path + R"(","cue":1,"label":"001  Intro","where":"secondaryParams.speed",)"
          R"("kind":"added","before":null,"after":"0.5"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments.join(' ').toStdString());
        // The show goes last, after the options, as in the usage line.
        const ChildRun result = run(c.program, c.arguments + QStringList{q(show)});
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> lines = result.out_lines();
        ASSERT_FALSE(lines.empty());
        // The first line is the report in either form. Only its start is checked, since the
        // records are what this test is about.
        EXPECT_TRUE(lines[0].starts_with("dry-run\t") || lines[0].starts_with("{\"show\""))
            << lines[0];
        // Once the report line is gone, the comparison is exact: an extra, missing or misplaced
        // record fails it.
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.records);
    }
    // Taken once after all cases, so it covers each of the runs.
    EXPECT_EQ(snapshot(dir.path()), (std::set<std::pair<fs::path, std::string>>{{show, SHOW}}));
}

// The command line and the window get the same settings, with the same blanks around the typed
// values, and write to separate files.
TEST(HeadlessRun, TimewrightWritesWhatTheWindowSaves)
{
    TempDir dir;
    const fs::path show = dir.file("in.json");
    write_bytes(show, SHOW);
    const fs::path out = dir.file("out.json");
    // The output exists beforehand and differs from what is expected, so a run that leaves it
    // alone or adds to it fails the comparison.
    write_bytes(out, "an older output, replaced");
    const ChildRun result = run("timewright", {"--duration", " 45 ", "--transition-duration", "instant",
                                          "--transition-type", " CUT ", "--name", "Neu", "-o",
                                          q(out), q(show)});
    ASSERT_EQ(result.status, 0) << result.err;
    // All three durations, 60, 60.0 and 30, become 45, so each cue counts as changed. There is no
    // backup, because the show is not written in place.
    EXPECT_EQ(result.out, "ok\tcues=3\tselected=3\tchanged=3\ttype_changes=0\tskipped=0\tbackup=-\t"
                          "output=" +
                              out.string() + "\tshow=" + show.string() + "\n");

    FakeDesktop desktop;
    timewright::VelkinDurationTransitionTool window(desktop, VELKIN_RUNTIME_DIR,
                                                    dir.path() / "settings");
    window.show();
    // Loaded before the fields are set, so that the show's own name does not end up in place of
    // the one typed below.
    window.load_show(q(show));
    child<QRadioButton>(window, "rb_dur_fixed")->setChecked(true);
    child<QLineEdit>(window, "entry_dur_fixed")->setText(QStringLiteral(" 45 "));
    child<QRadioButton>(window, "rb_trans_dur_zero")->setChecked(true);
    child<QRadioButton>(window, "rb_trans_type_set")->setChecked(true);
    child<QLineEdit>(window, "entry_trans_type")->setText(QStringLiteral(" CUT "));
    child<QLineEdit>(window, "entry_show_name")->setText(QStringLiteral("Neu"));
    // Has to be waiting before apply_and_save asks for a file.
    desktop.save_answers.push_back(q(dir.file("window.json")));
    window.apply_and_save();

    EXPECT_EQ(read_bytes(out), read_bytes(dir.file("window.json")));
    // The input stays as it was; only the -o file was written.
    EXPECT_EQ(read_bytes(show), SHOW);
    EXPECT_NE(read_bytes(out).find("\"name\": \"Neu\""), std::string::npos);
}

// Two shows go into one folder, each under its own file name, and each result is compared with
// what a separate window saves for that show.
TEST(HeadlessRun, SlotshuffleWritesWhatTheWindowSavesIntoAnOutputFolder)
{
    TempDir dir;
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
    const fs::path first = dir.path() / "in" / "a.json";
    const fs::path second = dir.path() / "in" / "b.json";
    write_bytes(first, SHOW);
    // Holds both spellings of the identifier, with the upper case one empty, and no cue list at
    // all.
    write_bytes(second, R"({"show": {"ID": "", "id": "b2"}})");
    // The mapping uses group 1 twice and so is no plain exchange; --allow-copies is the consent
    // for that.
    const ChildRun result = run("slotshuffle", {"--map", "1,1,3,4", "--allow-copies", "--id", "X",
                                           "--json", "-o", q(dir.path() / "out"), q(first),
                                           q(second)});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = result.out_lines();
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json::Value line = json::parse(lines[i]);
        // Collects the names in the order they stand in, so this fixes the order of the members
        // and not only their presence.
        std::vector<std::string> members;
        for (const json::Member& member : line.as_object())
            members.emplace_back(member.key());
        EXPECT_EQ(members,
                  (std::vector<std::string>{"show", "cues", "selected", "changed", "type_changes",
                                            "skipped", "backup", "output", "error"}));
        // The output is the folder joined with the show's own file name.
        EXPECT_EQ(line.find("output")->as_string(),
                  (dir.path() / "out" / (i == 0 ? "a.json" : "b.json")).string());
    }
    EXPECT_EQ(json::parse(lines[0]).find("changed")->as_int64(), 3);
    // A show without a cue list is still written, with no cues counted; only its identifier has
    // something to change.
    EXPECT_EQ(json::parse(lines[1]).find("cues")->as_int64(), 0);

    // A new window and desktop for each show, so no choice or leftover answer of the first affects
    // the second.
    for (const fs::path& show : {first, second}) {
        SCOPED_TRACE(show.filename().string());
        FakeDesktop desktop;
        slotshuffle::VelkinGroupRemapGUI window(desktop, VELKIN_RUNTIME_DIR,
                                                dir.path() / "settings");
        window.show();
        window.load_show(q(show));
        // Index 0 makes group 2 a copy of group 1. The other boxes keep their start values, which
        // gives 1,1,3,4 as on the command line.
        child<QComboBox>(window, "opt_map_group_2")->setCurrentIndex(0);
        child<QLineEdit>(window, "entry_show_id")->setText(QStringLiteral("X"));
        // The yes to the window's question, the counterpart of --allow-copies.
        desktop.question_answers.push_back(true);
        // Both rounds save to this name; the comparison follows each save directly, so the second
        // may overwrite the first.
        desktop.save_answers.push_back(q(dir.file("window.json")));
        window.save_as();
        EXPECT_EQ(read_bytes(dir.path() / "out" / show.filename()),
                  read_bytes(dir.file("window.json")));
    }
    // The window wrote the identifier where it shows it from: under ID, which the show has.
    EXPECT_NE(read_bytes(dir.path() / "out" / "b.json").find("\"ID\": \"X\""), std::string::npos);
}

// A whole show, a broken one, a missing one and another whole one are given in this order, so that
// work after the failures is checked too.
TEST(HeadlessRun, OneFailingShowAmongSeveralLeavesTheOthersDone)
{
    TempDir dir;
    const fs::path good = dir.file("good.json");
    const fs::path broken = dir.file("broken.json");
    const fs::path later = dir.file("later.json");
    write_bytes(good, SHOW);
    // Ends in the middle of the cue list, so it cannot be parsed.
    write_bytes(broken, R"({"show": {"patternCue": [)");
    write_bytes(later, SHOW);
    const ChildRun result = run("blockstamp", {"--group", "1", "--set", "decay=0.3", q(good),
                                          q(broken), q(dir.file("missing.json")), q(later)});
    // Status 1 means that the command was valid but a show failed; a wrong command line gives 2.
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = result.out_lines();
    // One line for each show in the order of the command line, the failed ones included.
    ASSERT_EQ(lines.size(), 4u);
    // Mitte has null in place of the params block and is skipped, so two of three cues change.
    EXPECT_TRUE(lines[0].starts_with("ok\tcues=3\tselected=3\tchanged=2\t")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("failed\t")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("\tshow=" + broken.string()));
    EXPECT_TRUE(lines[2].starts_with("failed\t")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("ok\t")) << lines[3];
    // The reason goes to standard error, after the program's name and the show's path.
    EXPECT_NE(result.err.find("blockstamp: " + broken.string() + ": cannot read the show: "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("blockstamp: " + dir.file("missing.json").string() + ": "),
              std::string::npos);
    EXPECT_EQ(read_bytes(broken), R"({"show": {"patternCue": [)");
    EXPECT_EQ(backups_of(good).size(), 1u);
    EXPECT_EQ(backups_of(later).size(), 1u);
    // A show that could not be read gets no backup either.
    EXPECT_TRUE(backups_of(broken).empty());
    // The last show was really written, not merely reported as done.
    EXPECT_NE(read_bytes(later).find(R"("decay":0.3)"), std::string::npos);
}

// Both bad inputs parse as JSON but cannot be saved: one has an empty cue list, the other is an
// array at the top with the show inside it.
TEST(HeadlessRun, BatchShowsTheWindowWouldNotSaveFailAlone)
{
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    const fs::path good = dir.file("good.json");
    const fs::path no_cues = dir.file("no_cues.json");
    const fs::path no_show = dir.file("no_show.json");
    write_bytes(good, SHOW);
    write_bytes(no_cues, R"({"show": {"name": "Leer", "patternCue": []}})");
    write_bytes(no_show, R"([{"show": {}}])");
    // The first show to be handled is one that fails, so the good one has to succeed after a
    // failure.
    const ChildRun result = run("timewright", {"--duration", "infinite", "-o",
                                               q(dir.path() / "out"), q(no_cues), q(good),
                                               q(no_show)});
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = result.out_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("failed	"));
    // Infinite differs from each of the durations 60, 60.0 and 30, so all three cues change.
    EXPECT_TRUE(lines[1].starts_with("ok	cues=3	selected=3	changed=3	"));
    EXPECT_TRUE(lines[2].starts_with("failed	"));
    EXPECT_NE(result.err.find(no_cues.string() + ": the show has no cues"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(no_show.string() + ": not a show file"), std::string::npos);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out"))
        written.push_back(entry.path().filename());
    // Failed shows must leave nothing in the output folder, not even an empty file.
    EXPECT_EQ(written, std::vector<fs::path>{"good.json"});
}

// A wrong command line is refused before any of its shows is handled, even where the shows
// themselves are in order. Each case is checked for status, silence on standard output, a message
// and an unchanged folder.
TEST(HeadlessRun, UsageErrorsWriteNothingAnywhere)
{
    TempDir dir;
    const fs::path a = dir.file("a.json");
    const fs::path b = dir.file("b.json");
    write_bytes(a, SHOW);
    write_bytes(b, SHOW);
    fs::create_directories(dir.path() / "out");
    // Taken once: since no case may write, it holds for each case in turn.
    const auto before = snapshot(dir.path());
    struct Case {
        const char* program;
        QStringList arguments;
    };
    // Some of these are easily misread. "6O" ends in the letter O, not a zero. One -o names the
    // show itself and another the folder holding both shows, so outputs would land on inputs.
    // Mapping 2,2,3,4 lacks the consent to copies, and two shows cannot share one output file. The
    // cue lists are wrong through a backward range, an empty item and a number below 1.
    const Case cases[] = {
        {"blockstamp", {"--group", "2", "--set", "brightness=2", q(a), q(b)}},
        {"blockstamp", {"--group", "2", "--set", "nope=1", q(a)}},
        {"blockstamp", {q(a), q(b)}},
        {"timewright", {"--duration", "6O", "-o", q(dir.path() / "out"), q(a), q(b)}},
        {"timewright", {"--duration", "60", "-o", q(a), q(a)}},
        {"timewright", {"--duration", "60", "-o", q(dir.path()), q(a), q(b)}},
        {"slotshuffle", {"--map", "2,2,3,4", "-o", q(dir.path() / "out"), q(a), q(b)}},
        {"slotshuffle", {"--map", "2,1,3,4", "-o", q(dir.file("x.json")), q(a), q(b)}},
        {"blockstamp", {"--group", "1", "--set", "decay=0", "--cues", "5-2", q(a), q(b)}},
        {"timewright", {"--duration", "1", "--cues", "1,,2", "-o", q(dir.path() / "out"), q(a), q(b)}},
        {"slotshuffle", {"--cues", "0", "--cue-name", "A*", "-o", q(dir.path() / "out"), q(a), q(b)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments.join(QLatin1Char(' ')).toStdString());
        const ChildRun result = run(c.program, c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Each message starts with the name of the program that refused.
        EXPECT_TRUE(result.err.starts_with(std::string(c.program) + ": ")) << result.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// The same cue selection in the window's Cues row and on the command line writes the same bytes,
// and only the selected cues differ from the show.
TEST(HeadlessRun, ACueSelectionWritesWhatTheWindowWritesWithIt)
{
    TempDir dir;
    const fs::path show = dir.file("club.json");
    const fs::path by_window = dir.file("window.json");
    write_bytes(show, SHOW);
    write_bytes(by_window, SHOW);
    // Fills both fields of the Cues row; an empty text leaves that condition out, as when the
    // option is not given.
    const auto select = [](QWidget& window, const char* numbers, const char* pattern) {
        child<QLineEdit>(window, "entry_cues")->setText(QString::fromUtf8(numbers));
        child<QLineEdit>(window, "entry_cue_name")->setText(QString::fromUtf8(pattern));
    };

    {
        SCOPED_TRACE("blockstamp");
        // Both conditions must hold. "2-" takes the cues 2 and 3, and of these only Mitte matches
        // the name pattern, since cue 3 has no name. That leaves one selected cue.
        const ChildRun result = run("blockstamp", {"--group", "1", "--set", "brightness=0.25",
                                                   "--create-missing-group", "--no-backup",
                                                   "--cues", "2-", "--cue-name", "*i*", q(show)});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "ok\tcues=3\tselected=1\tchanged=1\ttype_changes=0\tskipped=0\t"
                              "backup=-\toutput=" + show.string() + "\tshow=" + show.string() + "\n");
        FakeDesktop desktop;
        blockstamp::App window(blockstamp::load_lang(VELKIN_RUNTIME_DIR, "en"), desktop,
                               VELKIN_RUNTIME_DIR,
                               blockstamp::load_pattern_id_options(VELKIN_RUNTIME_DIR),
                               dir.path() / "settings");
        window.show();
        window.load_show_file(q(by_window));
        window.field_row("brightness")->enabled_box()->click();
        child<QSlider>(window, "brightness_slider")->setValue(2500);
        child<QCheckBox>(window, "chk_create_missing")->click();
        // Switches the backup off, to match --no-backup.
        child<QCheckBox>(window, "chk_backup")->click();
        // The selection is typed after the show is loaded and before apply, which works on the
        // fields as they stand.
        select(window, "2-", "*i*");
        desktop.question_answers.push_back(true);
        window.apply();
        EXPECT_EQ(read_bytes(show), read_bytes(by_window));
        // Cue 2 ("Mitte", params null) gained the block; cues 1 and 3 kept theirs.
        const json::Value written = json::parse(read_bytes(show));
        // Read from the file, which has just been shown to equal the window's, so these checks
        // hold for both.
        const json::Array& cues = written.find("show")->find("patternCue")->as_array();
        EXPECT_EQ(json::to_compact(*cues[1].find("params")), R"({"brightness":0.25})");
        EXPECT_EQ(json::to_compact(*cues[0].find("params")), R"({"brightness":1,"speed":"0.5"})");
        // The value is kept but its spelling is not: 0.50 in the input is written as 0.5.
        EXPECT_EQ(json::to_compact(*cues[2].find("params")), R"({"brightness":0.5})");
    }
    {
        SCOPED_TRACE("timewright");
        const fs::path out = dir.file("tw.json");
        // Reads the show as the blockstamp part left it, since that part wrote in place. Program
        // and window load the same file, so the comparison still holds. The blank inside "1, 3"
        // must be accepted.
        const ChildRun result = run("timewright", {"--duration", "90", "--cues", "1, 3",
                                                   "--json", "-o", q(out), q(show)});
        ASSERT_EQ(result.status, 0) << result.err;
        // The cue selection decides this count; the cue total in the report is not reduced by it.
        EXPECT_EQ(json::parse(result.out).find("selected")->as_int64(), 2);
        EXPECT_EQ(json::parse(result.out).find("changed")->as_int64(), 2);
        FakeDesktop desktop;
        timewright::VelkinDurationTransitionTool window(desktop, VELKIN_RUNTIME_DIR,
                                                        dir.path() / "settings");
        window.show();
        window.load_show(q(show));
        child<QRadioButton>(window, "rb_dur_fixed")->setChecked(true);
        child<QLineEdit>(window, "entry_dur_fixed")->setText(QStringLiteral("90"));
        select(window, "1, 3", "");
        desktop.save_answers.push_back(q(dir.file("tw-window.json")));
        window.apply_and_save();
        EXPECT_EQ(read_bytes(out), read_bytes(dir.file("tw-window.json")));
        // The unselected Mitte keeps its duration with the spelling 60.0, which shows that its
        // value was not rewritten as 60.
        EXPECT_NE(read_bytes(out).find("\"duration\": 60.0"), std::string::npos);
    }
    {
        SCOPED_TRACE("slotshuffle");
        const fs::path out = dir.file("ss.json");
        // Upper case matches "Mitte", so cue names are compared without regard to case.
        const ChildRun result = run("slotshuffle", {"--map", "2,1,3,4", "--cue-name", "MITTE",
                                                    "-o", q(out), q(show)});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out.starts_with("ok\tcues=3\tselected=1\tchanged=1\t")) << result.out;
        FakeDesktop desktop;
        slotshuffle::VelkinGroupRemapGUI window(desktop, VELKIN_RUNTIME_DIR,
                                                dir.path() / "settings");
        window.show();
        window.load_show(q(show));
        // Indexes 1 and 0 exchange the groups 1 and 2, the mapping 2,1,3,4.
        child<QComboBox>(window, "opt_map_group_1")->setCurrentIndex(1);
        child<QComboBox>(window, "opt_map_group_2")->setCurrentIndex(0);
        select(window, "", "MITTE");
        desktop.save_answers.push_back(q(dir.file("ss-window.json")));
        window.save_as();
        EXPECT_EQ(read_bytes(out), read_bytes(dir.file("ss-window.json")));
    }
}

// A show in which the selection holds no cue fails alone and is not written; the others run.
TEST(HeadlessRun, AShowWithoutASelectedCueFailsAndTheOthersRun)
{
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    const fs::path big = dir.file("big.json");
    const fs::path small = dir.file("small.json");
    write_bytes(big, SHOW);
    // The only cue has number 1, so "2-" selects nothing here, while it selects two cues of the
    // larger show.
    const char* const solo = R"({"show": {"patternCue": [{"name": "Solo", "params": {}}]}})";
    write_bytes(small, solo);
    // The failing show stands first, so the second has to be handled after a failure.
    const ChildRun result = run("timewright", {"--duration", "7", "--cues", "2-", "-o",
                                               q(dir.path() / "out"), q(small), q(big)});
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = result.out_lines();
    ASSERT_EQ(lines.size(), 2u);
    // A failed show's counts are all 0, as for any other failure.
    EXPECT_TRUE(lines[0].starts_with("failed\tcues=0\tselected=0\tchanged=0\t")) << lines[0];
    // The total stays 3; cues 2 and 3 are selected, and both durations change to 7.
    EXPECT_TRUE(lines[1].starts_with("ok\tcues=3\tselected=2\tchanged=2\t")) << lines[1];
    EXPECT_NE(result.err.find(small.string() + ": the cue selection 2- holds no cue of the show"),
              std::string::npos)
        << result.err;
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out"))
        written.push_back(entry.path().filename());
    // The show without a selected cue leaves no output file behind.
    EXPECT_EQ(written, std::vector<fs::path>{"big.json"});

    // blockstamp alike, in place: the show it cannot select from keeps its bytes and gets no
    // backup.
    const ChildRun stamped = run("blockstamp", {"--group", "1", "--set", "decay=0.5", "--cue-name",
                                                "Intro", q(small), q(big)});
    EXPECT_EQ(stamped.status, 1);
    // Uses at(), so a run without any output fails with an exception instead of reading past the
    // end of the lines.
    EXPECT_TRUE(stamped.out_lines().at(0).starts_with("failed\tcues=0\tselected=0\t"));
    EXPECT_NE(stamped.err.find(small.string() + ": "), std::string::npos);
    EXPECT_EQ(read_bytes(small), solo);
    EXPECT_TRUE(backups_of(small).empty());
    // The show that has an Intro was changed in place and backed up, although the one before it
    // failed.
    EXPECT_EQ(backups_of(big).size(), 1u);
}

// A show with an empty cue list fails the same way in every program whether the selection is
// "every number" or "every name": a given selection that holds no cue never writes a show.
TEST(HeadlessRun, ASelectionOfEverythingFailsAShowWithoutCuesInEveryProgram)
{
    const char* const empty = R"({"show": {"name": "Empty", "patternCue": []}})";
    // The blockstamp program changes the show itself, while the other two need an output, which is
    // what in_place tells apart.
    struct Tool {
        const char* program;
        QStringList change;  // the tool's own options
        bool in_place;
    };
    const Tool tools[] = {
        {"blockstamp", {"--group", "1", "--set", "decay=0.5"}, true},
        {"timewright", {"--duration", "7"}, false},
        {"slotshuffle", {"--map", "2,1,3,4"}, false},
    };
    for (const Tool& tool : tools) {
        // All three select everything: an open range, a star, and stars with blanks around them.
        // The last also asks for JSON, so the failure is checked in both report forms.
        for (const QStringList& selection :
             {QStringList{"--cues", "1-"}, QStringList{"--cue-name", "*"},
              QStringList{"--cue-name", " ** ", "--json"}}) {
            SCOPED_TRACE(std::string(tool.program) + " " +
                         selection.join(QLatin1Char(' ')).toStdString());
            // New for each combination, so the count of files at the end concerns a single run.
            TempDir dir;
            const fs::path show = dir.file("empty.json");
            write_bytes(show, empty);
            QStringList arguments = tool.change + selection;
            // Given an output path so that the missing -o cannot be the reason for the failure;
            // the status would then be 2 and not 1.
            if (!tool.in_place)
                arguments << QStringLiteral("-o") << q(dir.file("out.json"));
            arguments << q(show);
            const ChildRun result = run(tool.program, arguments);
            EXPECT_EQ(result.status, 1) << result.out << result.err;
            // The JSON line is compared up to the opening quote of the error text, because its
            // wording may differ between the programs. The plain line carries no reason and is
            // compared whole.
            if (selection.contains(QStringLiteral("--json")))
                EXPECT_TRUE(result.out.starts_with(
                    R"({"show":")" + show.string() +
                    R"(","cues":0,"selected":0,"changed":0,"type_changes":0,"skipped":0,)"
                    R"("backup":null,"output":null,"error":")"))
                    << result.out;
            else
                EXPECT_EQ(result.out, "failed\tcues=0\tselected=0\tchanged=0\ttype_changes=0\t"
                                      "skipped=0\tbackup=-\toutput=-\tshow=" +
                                          show.string() + "\n");
            EXPECT_EQ(read_bytes(show), empty);
            // The show is the only entry left: neither an output, a backup nor a temporary file
            // was made.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                      1);
        }
    }
}

// A --cue-name that is not UTF-8 is a wrong command line in every program: the byte is never
// read as a replacement character that another name might match.
TEST(HeadlessRun, ACueNameThatIsNotUtf8IsAWrongCommandLine)
{
    TempDir dir;
    const fs::path show = dir.file("show.json");
    // The second name ends in the replacement character, written as a JSON escape. If the bad byte
    // were decoded with replacement, the pattern would match this cue and the run would succeed.
    write_bytes(show, R"({"show": {"patternCue": [{"name": "ChorusX"}, {"name": "Chorus\ufffd"}]}})");
    fs::create_directories(dir.path() / "out");
    const auto before = snapshot(dir.path());
    // The options are kept as shell text because they are pasted into the script below; $1 in them
    // is the test's folder.
    struct Tool {
        const char* program;
        const char* change;  // the tool's own options, as shell words
    };
    const Tool tools[] = {
        {"blockstamp", "--group 1 --set decay=0.5"},
        {"timewright", "--duration 7 -o \"$1/out\""},
        {"slotshuffle", "--map 2,1,3,4 -o \"$1/out\""},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.program);
        // Through a shell: a QProcess argument cannot carry a byte that is no UTF-8.
        const std::string script = "exec \"$0\" " + std::string(tool.change) +
                                   " --cue-name \"$(printf 'Chorus\\377')\" \"$1/show.json\"";
        QProcess process;
        process.setProcessEnvironment(bare_environment());
        // The two arguments after the script become $0, the program, and $1, the folder. Since
        // exec puts the program in the shell's place, the exit code read below is the program's
        // own. Within the script, printf turns the octal 377 into the single byte.
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QString::fromStdString(script),
                       q(fs::path(VELKIN_RUNTIME_DIR) / tool.program), q(dir.path())});
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 2) << err;
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
        // Positions count from 1: "Chorus" has six letters, so the bad byte is the seventh.
        EXPECT_TRUE(err.starts_with(std::string(tool.program) +
                                    ": --cue-name: the pattern holds a byte that is no UTF-8 "
                                    "text at position 7"))
            << err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Both options must work without a show, a display or a home folder, and they end with status 0.
TEST(HeadlessRun, HelpAndVersionNeedNoDisplayEither)
{
    for (const char* program : {"blockstamp", "timewright", "slotshuffle"}) {
        SCOPED_TRACE(program);
        const ChildRun version = run(program, {QStringLiteral("--version")});
        EXPECT_EQ(version.status, 0);
        // The whole output is compared, so nothing may be printed besides the name and the
        // version.
        EXPECT_EQ(version.out, std::string(program) + " " + VELKIN_VERSION + "\n");
        const ChildRun help = run(program, {QStringLiteral("--help")});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with(std::string("Usage: ") + program + " [options] SHOW..."))
            << help.out;
    }
}

// Every long option of --help is described in the program's manual page, and every option the
// page describes exists.
TEST(HeadlessRun, ManualPagesDescribeExactlyTheOptionsOfHelp)
{
    // Collects the option names that follow the given dashes, each once however often it occurs.
    // Manual pages write a hyphen as a backslash and a hyphen, so that pair counts as part of a
    // name and the backslashes are removed: both "--dry-run" and the page's escaped spelling give
    // "dry-run".
    const auto long_options = [](const std::string& text, const std::string& dashes) {
        std::set<std::string> found;
        for (std::size_t at = text.find(dashes); at != std::string::npos;
             at = text.find(dashes, at + 1)) {
            std::size_t end = at + dashes.size();
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                         text[end] == '-' ||
                                         (text[end] == '\\' && text[end + 1] == '-'))) {
                // An escaped hyphen takes two characters, any other character of a name one.
                end += text[end] == '\\' ? 2 : 1;
            }
            std::string name = text.substr(at + dashes.size(), end - at - dashes.size());
            std::string plain;
            for (std::size_t i = 0; i < name.size(); ++i)
                if (name[i] != '\\')
                    plain += name[i];
            // Dashes without a name after them, such as a bare "--", give no option.
            if (!plain.empty())
                found.insert(plain);
        }
        return found;
    };
    for (const char* program : {"blockstamp", "timewright", "slotshuffle"}) {
        SCOPED_TRACE(program);
        const ChildRun help = run(program, {QStringLiteral("--help")});
        std::set<std::string> in_help = long_options(help.out, "--");
        // Qt's command line parser adds this option by itself, and the page does not describe it.
        in_help.erase("help-all");
        const std::string page =
            read_bytes(fs::path(VELKIN_MAN_DIR) / (std::string(program) + ".1"));
        // A page that was not found would otherwise show up only as a long list of missing
        // options.
        ASSERT_FALSE(page.empty());
        // Comparing the sets for equality checks both directions at once: an option missing from
        // the page and one the program does not have.
        EXPECT_EQ(long_options(page, "\\-\\-"), in_help);
    }
}

// The pages as installed carry the version the programs print in their footer (the .TH line's
// fourth field), so a release never ships pages of another one.
TEST(HeadlessRun, ManualPagesNameTheProgramsVersion)
{
    for (const char* program : {"blockstamp", "timewright", "slotshuffle"}) {
        SCOPED_TRACE(program);
        const std::string page =
            read_bytes(fs::path(VELKIN_MAN_DIR) / (std::string(program) + ".1"));
        const std::string first_line = page.substr(0, page.find('\n'));
        ASSERT_TRUE(first_line.starts_with(".TH ")) << first_line;
        // .TH NAME SECTION "DATE" "SOURCE VERSION" "MANUAL"
        std::vector<std::string> quoted;
        // Takes the text between each pair of quotes and goes on after the closing one. An opening
        // quote without a partner ends the test; without that check, npos + 1 would wrap to 0 and
        // the search would start over.
        for (std::size_t open = first_line.find('"'); open != std::string::npos;) {
            const std::size_t close = first_line.find('"', open + 1);
            ASSERT_NE(close, std::string::npos) << first_line;
            quoted.push_back(first_line.substr(open + 1, close - open - 1));
            open = first_line.find('"', close + 1);
        }
        ASSERT_EQ(quoted.size(), 3u) << first_line;
        // Name and section stand without quotes, so the fourth field is the second quoted one, at
        // index 1.
        EXPECT_EQ(quoted[1], std::string("velkin-tools ") + VELKIN_VERSION);
        const ChildRun version = run(program, {QStringLiteral("--version")});
        // Ties the page to what the program prints as well as to the version constant compiled
        // into this test.
        EXPECT_EQ(version.out, std::string(program) + " " + VELKIN_VERSION + "\n");
    }
}

}  // namespace
}  // namespace velkin
