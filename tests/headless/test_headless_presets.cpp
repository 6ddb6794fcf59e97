// SPDX-License-Identifier: MIT
// The preset options of the three command lines: --save-preset writes the bytes the window's
// "Save as…" writes for the same settings, --preset is applied before the other options (which
// override it) and gives, run by the real program, the bytes the window saves with that preset;
// a preset that cannot be applied whole is a usage error that writes nothing; --list-presets
// lists them and names the files it skips.
#include "app.h"
#include "blockstamp_headless.h"
#include "cli/headless.h"
#include "desktop/window_menus.h"
#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "slotshuffle_headless.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_headless.h"
#include "timewright_window.h"
#include "userfiles/presets.h"
#include "userfiles/qt_paths.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using headless::UsageError;
using testing::FakeDesktop;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The input both the windows and the real program get. Intro has no tertiaryParams block while
// Finale has one, so a preset for group 3 that creates missing groups must both add a block and
// change an existing one. The null quaternaryParams and the uneven layout have to come out alike
// on both sides, because the results are compared byte by byte.
const char* const SHOW = R"({"show": {"name": "Gala", "ID": "A1", "patternCue": [
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2},
   "params": {"brightness": 0.5, "shape": "RANDOM"}, "secondaryParams": {"speed": 1}},
  {"name": "Finale", "duration": 30, "params": {"blackout": false},
   "tertiaryParams": {"speed": 0.2}, "quaternaryParams": null}
]}})";

QString q(const fs::path& path)
{
    return to_qstring(path);
}

// The parsers take the whole command line, so the program's name stands first and the options
// follow it. For example, command("timewright", {"--duration", "45"}) gives a list of three
// entries.
QStringList command(const char* program, const std::vector<std::string>& arguments)
{
    QStringList list{QString::fromUtf8(program)};
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return list;
}

// Looks the widget up by object name at any depth of the window. A wrong name or a wrong widget
// class gives null: the expectation records the name but does not stop the test, so a caller that
// uses the result at once then crashes just after that message.
template <typename W> W* child(const QWidget& window, const char* name)
{
    W* found = window.findChild<W*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// What a run printed on its two streams.
struct Printed {
    // Stays -1 until a run has ended normally, so a program that did not start, hung or crashed
    // cannot be mistaken for one that returned 0, 1 or 2.
    int status = -1;
    std::string out;
    std::string err;
};

// Reads back all that was written to the stream and then closes it, so the caller must not use or
// close the file afterwards.
std::string contents(std::FILE* file)
{
    // The stream was last written to; C requires a flush or a repositioning before the same stream
    // may be read, and the rewind moves it to the first byte.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    // The text is appended by the count read and not as a C string, so output longer than the
    // buffer and output holding zero bytes both arrive whole.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Runs a parsed job inside the test process, with two temporary files in place of standard output
// and standard error. The second argument is either a tool's run_job itself or a lambda that adds
// what run_job needs besides the job, as blockstamp's does with its language.
template <typename Job, typename Run> Printed run_in_process(const Job& job, Run run)
{
    // Files of this kind have no name to clash with and vanish when closed, which contents() does
    // for both after the run.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Printed printed;
    printed.status = run(job, out, err);
    printed.out = contents(out);
    printed.err = contents(err);
    return printed;
}

// Gives the message of the usage error that the parse throws, or an empty text when it throws
// none. An exception of another type passes through and fails the test. The callers look for a
// text that is not empty, so a command line accepted by mistake fails them as well.
std::string refusal(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const UsageError& failure) {
        return failure.what();
    }
    return {};
}

// Saves the window's settings as a preset through its menu.
void save_in_window(QWidget& window, FakeDesktop& desktop, const QString& name)
{
    // Found by type alone, since the menus object is looked for without a name.
    auto* menus = window.findChild<WindowMenus*>();
    // In a helper this assertion leaves only the helper: the calling test is marked as failed but
    // runs on.
    ASSERT_NE(menus, nullptr);
    // The name has to be queued before save_as is called, because nobody is there to type it once
    // the call is under way.
    desktop.text_answers.push_back(name);
    menus->presets().save_as();
}

// Chooses a preset as a user would, by triggering the menu entry whose text equals the name
// exactly, including upper and lower case.
void apply_in_window(QWidget& window, const QString& name)
{
    auto* menus = window.findChild<WindowMenus*>();
    ASSERT_NE(menus, nullptr);
    // The preset may have been saved through another window after this one was built, so the menu
    // is filled again before it is searched.
    menus->presets().rebuild();
    for (QAction* action : menus->presets_menu()->actions())
        if (action->text() == name) {
            // Leaves after the first match; the failure below is reached only when no entry
            // carries the name.
            action->trigger();
            return;
        }
    ADD_FAILURE() << "no preset " << name.toStdString();
}

// The real program, without a display, as a script runs it.
Printed run_program(const char* program, const QStringList& arguments)
{
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    // Starts empty and not as a copy of the test's own environment, so the child sees no display,
    // no platform plugin and no home folder, whatever the test runs with.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The sanitizers read their settings from these variables. They are passed on only where they
    // are set, so that a child of a sanitizer build runs under the same settings as the test.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        if (inherited.contains(key))
            environment.insert(key, inherited.value(key));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    // The environment must be set before the start to reach the child. No shell is involved, so
    // paths with spaces arrive as single arguments.
    process.start(q(fs::path(VELKIN_RUNTIME_DIR) / program), arguments);
    Printed printed;
    // Allows ten seconds to start and a minute to finish. If either wait fails, the result keeps
    // status -1 and empty texts, which the callers' comparisons then reject.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        ADD_FAILURE() << program << " did not run";
        return printed;
    }
    // After a crash the exit code has no meaning, so it is used only for a normal exit.
    printed.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    printed.out = process.readAllStandardOutput().toStdString();
    printed.err = process.readAllStandardError().toStdString();
    return printed;
}

// Keeps the windows and the command line apart: each side has its own settings folder, so a preset
// file compared between them was really written twice and not read from one place. Google Test
// builds a new fixture for each test, so no preset, answer or recorded dialog carries over. The
// windows live inside the test bodies and are gone before the desktop and the folders they were
// given.
class PresetOptions : public ::testing::Test {
protected:
    // Settles the windows' language before the first window is built. The command line's folder
    // gets no such file; blockstamp's jobs are run with the English texts loaded below instead.
    void SetUp() override { write_bytes(window_settings.file("config.cfg"), "language=en\n"); }

    // Each call builds a new window on the same settings folder. That is how one window can save a
    // preset and a second one, with its own untouched widgets, can find and apply it.
    std::unique_ptr<blockstamp::App> blockstamp_window()
    {
        auto window = std::make_unique<blockstamp::App>(
            blockstamp::load_lang(VELKIN_RUNTIME_DIR, "en"), desktop, VELKIN_RUNTIME_DIR,
            patterns, window_settings.path());
        window->show();
        return window;
    }

    // Only parses. A usage error leaves as an exception, which refusal() turns into a text, and a
    // --save-preset job writes nothing until it is passed to run_job.
    blockstamp::Job blockstamp_job(const std::vector<std::string>& arguments)
    {
        return blockstamp::parse_arguments(command("blockstamp", arguments), patterns, lang,
                                           cli_settings.path());
    }

    // Builds the path only; it neither creates the folder nor checks that the file exists. The
    // file name is the one on disk, which is in lower case even where the preset's name is not.
    fs::path cli_preset(const char* tool, const char* file) const
    {
        return presets::preset_folder(cli_settings.path(), tool) / file;
    }
    fs::path window_preset(const char* tool, const char* file) const
    {
        return presets::preset_folder(window_settings.path(), tool) / file;
    }

    // These two depend on the runtime folder alone and are loaded anew for each test; the windows
    // and the parser share the same pattern list.
    const std::vector<std::string> patterns =
        blockstamp::load_pattern_id_options(VELKIN_RUNTIME_DIR);
    const blockstamp::Lang lang = blockstamp::load_lang(VELKIN_RUNTIME_DIR, "en");
    TempDir window_settings;
    TempDir cli_settings;
    // Holds shows and outputs, away from both settings folders, so presets never mix with the
    // files a run reads or writes.
    TempDir work;
    // One desktop serves all windows of a test. Answers queued for dialogs are therefore shared,
    // and a check of the recorded errors at the end covers each window used before it.
    FakeDesktop desktop;
};

// For each tool the settings are made by working the widgets and saved through the menu, then
// given as options with --save-preset into the other folder, and the two files are compared. The
// same file name on both sides also shows that both derive it from the preset's name in the same
// way.
TEST_F(PresetOptions, SavePresetWritesTheBytesTheWindowSavesForTheSameSettings)
{
    {
        auto window = blockstamp_window();
        child<QRadioButton>(*window, "rb_group_2")->click();
        // The backup box starts ticked, so this click turns it off and matches --no-backup below.
        child<QCheckBox>(*window, "chk_backup")->click();
        window->field_row("brightness")->enabled_box()->click();
        // The slider counts in ten-thousandths: 4000 stands for 0.4, the value given to --set
        // below.
        child<QSlider>(*window, "brightness_slider")->setValue(4000);
        window->field_row("shape")->enabled_box()->click();
        QComboBox* shape = child<QComboBox>(*window, "shape_choice");
        // An entry that is not in the list gives index -1, which clears the choice, so the saved
        // bytes would then differ.
        shape->setCurrentIndex(shape->findText(QStringLiteral("RADIAL")));
        save_in_window(*window, desktop, QStringLiteral("Festival Look"));
    }
    // The two --set options come in the reverse of the order in which the rows were switched on,
    // so the order of options must not reach the file. The blanks around the name must be dropped,
    // as the message and the file name below show.
    const blockstamp::Job job =
        blockstamp_job({"--group", "2", "--set", "shape=RADIAL", "--set", "brightness=0.4",
                        "--no-backup", "--save-preset", " Festival Look "});
    // Saving a preset needs no show on the command line.
    EXPECT_TRUE(job.shows.empty());
    const Printed saved = run_in_process(job, [&](const blockstamp::Job& j, std::FILE* out,
                                                  std::FILE* err) {
        return blockstamp::run_job(j, lang, out, err);
    });
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "");
    // The confirmation goes to standard error, which leaves standard output to the report lines
    // alone.
    EXPECT_EQ(saved.err, "blockstamp: preset 'Festival Look' saved in " +
                             cli_preset("blockstamp", "festival look.json").string() + "\n");
    EXPECT_EQ(read_bytes(cli_preset("blockstamp", "festival look.json")),
              read_bytes(window_preset("blockstamp", "festival look.json")));

    {
        timewright::VelkinDurationTransitionTool window(desktop, VELKIN_RUNTIME_DIR,
                                                        window_settings.path());
        window.show();
        child<QRadioButton>(window, "rb_dur_fixed")->click();
        child<QLineEdit>(window, "entry_dur_fixed")->setText(QStringLiteral("45"));
        // This button is the window's form of "--transition-duration instant" below.
        child<QRadioButton>(window, "rb_trans_dur_zero")->click();
        child<QRadioButton>(window, "rb_trans_type_set")->click();
        child<QLineEdit>(window, "entry_trans_type")->setText(QStringLiteral("CUT"));
        save_in_window(window, desktop, QStringLiteral("TV"));
    }
    const timewright::Job times = timewright::parse_arguments(
        command("timewright", {"--duration", "45", "--transition-duration", "instant",
                               "--transition-type", "CUT", "--save-preset", "TV"}),
        cli_settings.path());
    EXPECT_EQ(run_in_process(times, timewright::run_job).status, 0);
    EXPECT_EQ(read_bytes(cli_preset("timewright", "tv.json")),
              read_bytes(window_preset("timewright", "tv.json")));

    {
        slotshuffle::VelkinGroupRemapGUI window(desktop, VELKIN_RUNTIME_DIR,
                                                window_settings.path());
        window.show();
        // The index counts from 0 and the groups from 1. For n = 1 to 4 the formula gives the
        // indexes 2, 3, 0 and 1, which are the groups 3, 4, 1 and 2 of the --map below.
        for (int n = 1; n <= 4; ++n)
            child<QComboBox>(window, ("opt_map_group_" + std::to_string(n)).c_str())
                ->setCurrentIndex((n + 1) % 4);
        save_in_window(window, desktop, QStringLiteral("Wash/Beam swap"));
    }
    const slotshuffle::Job shuffle = slotshuffle::parse_arguments(
        command("slotshuffle", {"--map", "3,4,1,2", "--save-preset", "Wash/Beam swap"}),
        cli_settings.path());
    EXPECT_EQ(run_in_process(shuffle, slotshuffle::run_job).status, 0);
    // A slash cannot be part of a file name: "Wash/Beam swap" is stored as "wash_beam swap.json",
    // with an underscore for the slash and lower case letters.
    EXPECT_EQ(read_bytes(cli_preset("slotshuffle", "wash_beam swap.json")),
              read_bytes(window_preset("slotshuffle", "wash_beam swap.json")));
    EXPECT_TRUE(desktop.of_kind("error").empty());
}

// Saves a preset through the program's own option first and then parses command lines that name
// it. The parsed jobs are examined without being run, so the shows they name need not exist.
TEST_F(PresetOptions, APresetComesFirstAndTheOtherOptionsOverrideIt)
{
    const blockstamp::Job save = blockstamp_job(
        {"--group", "3", "--set", "brightness=0.8", "--set", "speed=0.5", "--set", "blackout=ja",
         "--create-missing-group", "--save-preset", "festival"});
    // An assertion and not an expectation, since without the saved file each later parse would be
    // refused.
    ASSERT_EQ(run_in_process(save, [&](const blockstamp::Job& j, std::FILE* out, std::FILE* err) {
                  return blockstamp::run_job(j, lang, out, err);
              }).status,
              0);

    // The same preset is named once in other letter case and once by the path of its file; both
    // must lead to the same job.
    for (const std::string& named : {std::string("FESTIVAL"),
                                     cli_preset("blockstamp", "festival.json").string()}) {
        SCOPED_TRACE(named);
        const blockstamp::Job job =
            blockstamp_job({"--preset", named, "--set", "speed=0.40", "show.json"});
        EXPECT_EQ(job.group, 3);
        EXPECT_TRUE(job.create_missing_group);
        // Neither the preset nor the options switched the backup off, so it stays on.
        EXPECT_TRUE(job.make_backup);
        // The override of speed replaces the preset's row and does not add a fourth one.
        ASSERT_EQ(job.rows.size(), 3u);
        EXPECT_EQ(job.rows[0].key, "brightness");
        // Values are held in the form the preset gives them and not as typed: 0.8 became "0.80",
        // and "ja" became "true" further down.
        EXPECT_EQ(job.rows[0].value_text, "0.80");
        EXPECT_EQ(job.rows[1].key, "speed");
        EXPECT_EQ(job.rows[1].value_text, "0.40");
        EXPECT_EQ(job.rows[2].key, "blackout");
        EXPECT_EQ(job.rows[2].value_text, "true");
        EXPECT_EQ(job.shows, std::vector<fs::path>{"show.json"});
    }
    // Single settings are overridden as well: group 3 gives way to 1, and the backup that the
    // preset left on is switched off.
    const blockstamp::Job regrouped =
        blockstamp_job({"--preset", "festival", "--group", "1", "--no-backup", "show.json"});
    EXPECT_EQ(regrouped.group, 1);
    EXPECT_FALSE(regrouped.make_backup);

    // The same for the batch tools: the preset's settings, then the options.
    const auto cli = cli_settings.path();
    ASSERT_EQ(run_in_process(timewright::parse_arguments(
                                 command("timewright", {"--duration", "infinite",
                                                        "--transition-type", "CUT",
                                                        "--save-preset", "tv"}),
                                 cli),
                             timewright::run_job)
                  .status,
              0);
    // Only the transition's duration is given here, so the other two settings have to come from
    // the preset. The dry run lets the command do without an output file.
    const timewright::Job times = timewright::parse_arguments(
        command("timewright", {"--preset", "tv", "--transition-duration", "3", "--dry-run",
                               "a.json"}),
        cli);
    // An infinite duration is held as the number -1.
    EXPECT_EQ(json::to_compact(*times.settings.duration), "-1");
    EXPECT_EQ(json::to_compact(*times.settings.transition_duration), "3");
    EXPECT_EQ(times.settings.type_text, "CUT");

    ASSERT_EQ(run_in_process(slotshuffle::parse_arguments(
                                 command("slotshuffle", {"--map", "2,1,4,3", "--save-preset",
                                                         "swap"}),
                                 cli),
                             slotshuffle::run_job)
                  .status,
              0);
    EXPECT_EQ(slotshuffle::parse_arguments(command("slotshuffle", {"--preset", "swap", "--dry-run",
                                                                   "a.json"}),
                                           cli)
                  .mapping,
              (slotshuffle::Mapping{2, 1, 4, 3}));
    // The identity mapping is given explicitly and must win over the preset's. This would fail if
    // an identity mapping were taken to mean that no --map was given.
    EXPECT_EQ(slotshuffle::parse_arguments(command("slotshuffle", {"--preset", "swap", "--map",
                                                                   "1,2,3,4", "--dry-run",
                                                                   "a.json"}),
                                           cli)
                  .mapping,
              slotshuffle::IDENTITY_MAPPING);
}

// Covers presets that are damaged, foreign, absent or badly named, first through the parser for
// the exact messages, then once through the real program for the exit status and the untouched
// show.
TEST_F(PresetOptions, PresetsThatCannotBeUsedAreRefusedBeforeAnyShow)
{
    const fs::path folder = presets::preset_folder(cli_settings.path(), "blockstamp");
    // No preset has been saved in this test, so the folder has to be made before files are placed
    // in it by hand.
    fs::create_directories(folder);
    // A well-formed preset in which only the speed row can be used: blockstamp has no field
    // "colour", and 1.5 is out of range for brightness. The good row must not be applied on its
    // own.
    write_bytes(folder / "partly.json",
                R"({"format": "velkin-tools preset", "version": 1, "tool": "blockstamp",
                    "name": "Partly", "settings": {"group": 2, "rows": [
                      {"key": "speed", "enabled": true, "value": "0.3"},
                      {"key": "colour", "enabled": true, "value": "red"},
                      {"key": "brightness", "enabled": true, "value": "1.5"}]}})");
    // Placed in blockstamp's folder but marked as a preset of timewright, so the mark inside the
    // file has to decide and not the folder.
    write_bytes(folder / "foreign.json",
                R"({"format": "velkin-tools preset", "version": 1, "tool": "timewright",
                    "name": "Foreign", "settings": {}})");
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // The list of presets in the second message names only Partly, so the foreign file in the same
    // folder does not count as one. A value out of range is refused when saving too, and an empty
    // name is looked up like any other name instead of being treated as if --preset were missing.
    const Case cases[] = {
        {{"--preset", "partly", "a.json"},
         "the preset 'Partly' cannot be applied whole: unknown field 'colour'; brightness: "
         "\"1.5\" cannot be set"},
        {{"--preset", "nothing", "a.json"},
         "there is no preset named 'nothing' (the presets: Partly) and no such file"},
        {{"--preset", (folder / "foreign.json").string(), "a.json"},
         (folder / "foreign.json").string() + " is no preset of blockstamp: a preset of "
                                               "timewright, not of blockstamp"},
        {{"--group", "1", "--set", "speed=0.2", "--save-preset", "a\tb"},
         "--save-preset: a preset name must not hold line breaks"},
        {{"--group", "1", "--set", "brightness=2", "--save-preset", "x"}, "invalid value"},
        {{"--preset", "", "a.json"}, "there is no preset named ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string message = refusal([&] { blockstamp_job(c.arguments); });
        // Only a part of the message is compared. An accepted command line gives an empty message,
        // in which no reason is found.
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }

    // A preset the window saved with a text its save would refuse: refused the same way, unless
    // an option overrides that text.
    const fs::path times = presets::preset_folder(cli_settings.path(), "timewright");
    fs::create_directories(times);
    write_bytes(times / "odd.json",
                R"({"format": "velkin-tools preset", "version": 1, "tool": "timewright",
                    "name": "Odd", "settings": {"duration": {"mode": "fixed", "text": "4.5"}}})");
    EXPECT_EQ(refusal([&] {
                  timewright::parse_arguments(
                      command("timewright", {"--preset", "odd", "--dry-run", "a.json"}),
                      cli_settings.path());
              }),
              "the preset's duration must be infinite or a whole number, not '4.5'");
    // The same preset is accepted once --duration is given. The preset's text can therefore be
    // judged only after the options have been laid over it; judging it while the preset is read
    // would refuse this command.
    EXPECT_EQ(json::to_compact(*timewright::parse_arguments(
                                    command("timewright", {"--preset", "odd", "--duration", "45",
                                                           "--dry-run", "a.json"}),
                                    cli_settings.path())
                                    .settings.duration),
              "45");

    // The real program: exit status 2, the parts named, the show untouched.
    write_bytes(work.file("show.json"), SHOW);
    // The child has no home and is not told of the test's settings folder, so the preset is named
    // by its path.
    const Printed run = run_program("blockstamp", {"--preset", q(folder / "partly.json"),
                                                   q(work.file("show.json"))});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot be applied whole: unknown field 'colour'"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_bytes(work.file("show.json")), SHOW);
    EXPECT_EQ(fs::directory_iterator(work.path())->path(), work.file("show.json"));
}

// Works on files placed in the folder directly, two whole presets and one broken file, and checks
// both streams of the listing.
TEST_F(PresetOptions, ListPresetsPrintsNamesAndFilesAndNamesWhatItSkips)
{
    const fs::path folder = presets::preset_folder(cli_settings.path(), "slotshuffle");
    // Saved in this order although "alpha" is listed first. Sorting by bytes would put the capital
    // Z before the small a, so the listing has to ignore case.
    for (const char* name : {"Zebra", "alpha"})
        presets::save_preset(folder, "slotshuffle",
                             presets::make_preset("slotshuffle", name, json::parse("{}")));
    // An opened object that is never closed, so it cannot be parsed.
    write_bytes(folder / "broken.json", "{");
    const slotshuffle::Job job = slotshuffle::parse_arguments(
        command("slotshuffle", {"--list-presets"}), cli_settings.path());
    const Printed listed = run_in_process(job, slotshuffle::run_job);
    // A file that cannot be read does not make the listing fail.
    EXPECT_EQ(listed.status, 0);
    // Each line holds the name as it was given, a tab and the full path, so "Zebra" stands beside
    // "zebra.json".
    EXPECT_EQ(listed.out, "alpha\t" + (folder / "alpha.json").string() + "\nZebra\t" +
                              (folder / "zebra.json").string() + "\n");
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the parser's own details after "not JSON" open.
    EXPECT_EQ(listed.err.rfind("slotshuffle: preset file " + (folder / "broken.json").string() +
                                   " skipped: not JSON",
                               0),
              0u)
        << listed.err;
}

// The window applies a preset from its menu and saves; the real program given the same preset
// file writes the same bytes.
TEST_F(PresetOptions, APresetOnTheCommandLineGivesTheBytesOfTheWindowWithThatPreset)
{
    write_bytes(work.file("show.json"), SHOW);
    {
        // One window makes the preset and a second one applies it, so the settings reach the
        // second only through the preset and not through widgets already set.
        auto setter = blockstamp_window();
        child<QRadioButton>(*setter, "rb_group_3")->click();
        setter->field_row("speed")->enabled_box()->click();
        // 3700 ten-thousandths, a speed of 0.37.
        child<QSlider>(*setter, "speed_slider")->setValue(3700);
        setter->field_row("allowFog")->enabled_box()->click();
        child<QCheckBox>(*setter, "allowFog_toggle")->click();
        child<QCheckBox>(*setter, "chk_create_missing")->click();
        child<QCheckBox>(*setter, "chk_backup")->click();
        save_in_window(*setter, desktop, QStringLiteral("Festival"));

        auto window = blockstamp_window();
        apply_in_window(*window, QStringLiteral("Festival"));
        // Window and program each change their show in place, so each gets its own copy of the
        // same bytes.
        write_bytes(work.file("by_window.json"), SHOW);
        window->load_show_file(q(work.file("by_window.json")));
        // Applying asks for a confirmation, and the answer must be waiting before the call.
        desktop.question_answers.push_back(true);
        window->apply();
    }
    write_bytes(work.file("by_program.json"), SHOW);
    // The program reads the very file the window saved, not one written by --save-preset.
    const Printed stamped =
        run_program("blockstamp", {"--preset", q(window_preset("blockstamp", "festival.json")),
                                   q(work.file("by_program.json"))});
    ASSERT_EQ(stamped.status, 0) << stamped.err;
    // Without this check the comparison below would also hold if neither side had changed
    // anything.
    EXPECT_NE(read_bytes(work.file("by_window.json")), SHOW);
    EXPECT_EQ(read_bytes(work.file("by_program.json")), read_bytes(work.file("by_window.json")));

    {
        timewright::VelkinDurationTransitionTool window(desktop, VELKIN_RUNTIME_DIR,
                                                        window_settings.path());
        window.show();
        child<QRadioButton>(window, "rb_dur_infinite")->click();
        child<QRadioButton>(window, "rb_trans_dur_fixed")->click();
        // The blanks are part of the typed text; window and program have to arrive at the same
        // duration from the preset that was saved with them.
        child<QLineEdit>(window, "entry_trans_dur_fixed")->setText(QStringLiteral(" 4 "));
        child<QRadioButton>(window, "rb_trans_type_delete")->click();
        save_in_window(window, desktop, QStringLiteral("TV"));
        timewright::VelkinDurationTransitionTool fresh(desktop, VELKIN_RUNTIME_DIR,
                                                       window_settings.path());
        fresh.show();
        apply_in_window(fresh, QStringLiteral("TV"));
        fresh.load_show(q(work.file("show.json")));
        // The batch windows ask where to save, and the path has to be queued before they do.
        // Writing elsewhere leaves show.json unchanged for the runs that follow.
        desktop.save_answers.push_back(q(work.file("times_window.json")));
        fresh.apply_and_save();
    }
    const Printed timed = run_program(
        "timewright", {"--preset", q(window_preset("timewright", "tv.json")), "-o",
                       q(work.file("times_program.json")), q(work.file("show.json"))});
    ASSERT_EQ(timed.status, 0) << timed.err;
    EXPECT_EQ(read_bytes(work.file("times_program.json")),
              read_bytes(work.file("times_window.json")));

    {
        slotshuffle::VelkinGroupRemapGUI window(desktop, VELKIN_RUNTIME_DIR,
                                                window_settings.path());
        window.show();
        // Index 2 sends group 1 to 3 and index 0 sends group 3 to 1. The other two boxes keep
        // their places, which gives the mapping 3,2,1,4.
        child<QComboBox>(window, "opt_map_group_1")->setCurrentIndex(2);
        child<QComboBox>(window, "opt_map_group_3")->setCurrentIndex(0);
        save_in_window(window, desktop, QStringLiteral("Swap"));
        slotshuffle::VelkinGroupRemapGUI fresh(desktop, VELKIN_RUNTIME_DIR,
                                               window_settings.path());
        fresh.show();
        apply_in_window(fresh, QStringLiteral("Swap"));
        fresh.load_show(q(work.file("show.json")));
        desktop.save_answers.push_back(q(work.file("shuffle_window.json")));
        fresh.save_as();
    }
    const Printed shuffled = run_program(
        "slotshuffle", {"--preset", q(window_preset("slotshuffle", "swap.json")), "-o",
                        q(work.file("shuffle_program.json")), q(work.file("show.json"))});
    ASSERT_EQ(shuffled.status, 0) << shuffled.err;
    EXPECT_EQ(read_bytes(work.file("shuffle_program.json")),
              read_bytes(work.file("shuffle_window.json")));
    // The two tools started from the same show, so equal files would mean that neither had applied
    // its preset.
    EXPECT_NE(read_bytes(work.file("shuffle_window.json")),
              read_bytes(work.file("times_window.json")));
    // The desktop is shared by all windows of this test, so this covers the saving and the
    // applying of all three presets.
    EXPECT_TRUE(desktop.of_kind("error").empty());
    EXPECT_TRUE(desktop.of_kind("warning").empty());
}

}  // namespace
}  // namespace velkin
