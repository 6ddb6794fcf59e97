// SPDX-License-Identifier: MIT
// The command lines of the three programs, in-process: which arguments select the headless mode,
// how each option becomes the window's settings, which command lines are refused, the output
// paths of -o, and the two report forms.
#include "blockstamp_headless.h"
#include "cli/headless.h"
#include "cli/version.h"
#include "json/json.h"
#include "slotshuffle_headless.h"
#include "temp_dir.h"
#include "timewright_headless.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::headless {
namespace {

namespace fs = std::filesystem;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

// Puts the program name first, as argv does. A braced list of literals in a call selects this
// overload.
QStringList command(const char* program, std::initializer_list<const char*> arguments)
{
    QStringList list{QString::fromUtf8(program)};
    for (const char* argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

// For arguments put together at run time, as selection_of does below.
QStringList command(const char* program, const std::vector<const char*>& arguments)
{
    QStringList list{QString::fromUtf8(program)};
    for (const char* argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

// The usage error's text, or "" when the command line was accepted.
std::string refusal(const std::function<void()>& parse)
{
    // Catches UsageError alone; any other exception leaves the helper and fails the test. A
    // returned "" therefore means that the parser did not refuse.
    try {
        parse();
    } catch (const UsageError& failure) {
        return failure.what();
    }
    return {};
}

// One show on its own does not select the headless mode, but two shows or any option do. A bare
// "-" counts as an ordinary argument and not as an option.
TEST(Headless, ChosenByAnyOptionOrSeveralShows)
{
    struct Case {
        std::vector<const char*> argv;
        bool headless;
    };
    const Case cases[] = {
        {{"tool"}, false},
        {{"tool", "show.json"}, false},
        {{"tool", "-"}, false},
        {{"tool", "a.json", "b.json"}, true},
        {{"tool", "--help"}, true},
        {{"tool", "-o", "out.json", "a.json"}, true},
        {{"tool", "a.json", "--json"}, true},
    };
    for (const Case& c : cases) {
        // The first case has no argv[1], so the label must check the size before reading it.
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
        EXPECT_EQ(wants_headless(static_cast<int>(c.argv.size()), c.argv.data()), c.headless);
    }
}

// Supplies the two things the blockstamp parser needs besides the command line: the pattern names
// and the loaded texts. The names decide which patternId values pass, so "Wave" is accepted below
// and "Fire" is refused. The texts come from VELKIN_RUNTIME_DIR, so these tests need that folder
// at run time.
class BlockstampParser : public ::testing::Test {
protected:
    blockstamp::Job parse(std::initializer_list<const char*> arguments) const
    {
        return blockstamp::parse_arguments(command("blockstamp", arguments), patterns, lang);
    }
    const std::vector<std::string> patterns{"Still", "Beam", "Wave"};
    const blockstamp::Lang lang = blockstamp::load_lang(VELKIN_RUNTIME_DIR, "en");
};

// The assignment is split at its first '=', so "fxPaletteId=a=b" gives the value "a=b". Numbers
// may have blanks around them and a decimal comma, and come out with two decimals; an entry such
// as paletteId keeps its blanks. Booleans become "true" or "false" whichever accepted word was
// typed.
TEST_F(BlockstampParser, ValuesBecomeWhatTheirRowsWouldHold)
{
    struct Case {
        const char* assignment;
        const char* key;
        const char* row_text;
    };
    const Case cases[] = {
        {"brightness=0.8", "brightness", "0.80"},
        {"brightness= 0,126 ", "brightness", "0.13"},  // the slider's nearest step, two decimals
        {"speed=0.125", "speed", "0.12"},              // exact tie to even, as the label shows it
        {"motion=1", "motion", "1.00"},
        {"blackout=JA", "blackout", "true"},
        {"allowFog=off", "allowFog", "false"},
        {"shape=RADIAL_REVERSE", "shape", "RADIAL_REVERSE"},
        {"patternId=Wave", "patternId", "Wave"},
        {"paletteId= warm ", "paletteId", " warm "},  // an entry keeps the text as typed
        {"fxPaletteId=a=b", "fxPaletteId", "a=b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        const blockstamp::Job job = parse({"--group", "3", "--set", c.assignment, "s.json"});
        // Has to be an ASSERT, because the lines below read rows[0] and an empty list would be
        // read out of bounds.
        ASSERT_EQ(job.rows.size(), 1u);
        EXPECT_TRUE(job.rows[0].enabled);
        EXPECT_EQ(job.rows[0].key, c.key);
        EXPECT_EQ(job.rows[0].value_text, c.row_text);
        EXPECT_EQ(job.group, 3);
    }
}

TEST_F(BlockstampParser, RowsFollowTheDisplayOrderAndTheFlagsAreRead)
{
    // The shape is given before the patternId on purpose, and the rows must still come out the
    // other way round. The two shows, in contrast, keep the order in which they were typed.
    const blockstamp::Job job =
        parse({"--set", "shape=SPIRAL", "--group", "1", "--set", "patternId=Still", "--no-backup",
               "--create-missing-group", "--dry-run", "--json", "a.json", "b.json"});
    ASSERT_EQ(job.rows.size(), 2u);
    EXPECT_EQ(job.rows[0].key, "patternId");
    EXPECT_EQ(job.rows[1].key, "shape");
    EXPECT_FALSE(job.make_backup);
    EXPECT_TRUE(job.create_missing_group);
    EXPECT_TRUE(job.dry_run);
    EXPECT_TRUE(job.json);
    EXPECT_EQ(job.shows, (std::vector<fs::path>{"a.json", "b.json"}));

    // With no flags a backup is made, a missing group is not created and the run is not a dry one;
    // --no-backup is the flag that turns something off.
    const blockstamp::Job defaults = parse({"--group", "4", "--set", "decay=0", "a.json"});
    EXPECT_TRUE(defaults.make_backup);
    EXPECT_FALSE(defaults.create_missing_group);
    EXPECT_FALSE(defaults.dry_run);
}

TEST_F(BlockstampParser, CommandLinesTheWindowCouldNotExpressAreRefused)
{
    struct Case {
        // The strings' array lives as long as the Case that is initialised in place in the table.
        // A Case copied out of the table would still point to the table's array, so it must not
        // outlive it.
        std::initializer_list<const char*> arguments;
        const char* reason;  // part of the message
    };
    // Each command line has one thing missing or wrong, so the message can be traced to it.
    // Choices are matched with their case: "radial" is refused although RADIAL_REVERSE style names
    // are accepted. The "nan" case matters because NaN compares false with both ends of a range,
    // so a plain "too small or too large" test would let it pass. The -o option is unknown to this
    // program, while the other two accept it.
    const Case cases[] = {
        {{"--set", "decay=0", "a.json"}, "--group is required"},
        {{"--group", "5", "--set", "decay=0", "a.json"}, "--group must be"},
        {{"--group", "", "--set", "decay=0", "a.json"}, "--group must be"},
        {{"--group", "1", "a.json"}, "no field to set"},
        {{"--group", "1", "--set", "decay=0"}, "no show file"},
        {{"--group", "1", "--set", "colour=red", "a.json"}, "unknown field 'colour'"},
        {{"--group", "1", "--set", "decay", "a.json"}, "KEY=VALUE"},
        {{"--group", "1", "--set", "decay=0", "--set", "decay=1", "a.json"}, "set twice"},
        {{"--group", "1", "--set", "shape=radial", "a.json"}, "not one of the choices"},
        {{"--group", "1", "--set", "patternId=Fire", "a.json"}, "not one of the choices"},
        {{"--group", "1", "--set", "brightness=1.01", "a.json"}, "brightness"},
        {{"--group", "1", "--set", "brightness=nan", "a.json"}, "brightness"},
        {{"--group", "1", "--set", "speed=fast", "a.json"}, "invalid value"},
        {{"--group", "1", "--set", "blackout=maybe", "a.json"}, "Invalid bool value: maybe"},
        {{"--group", "1", "--set", "decay=0", "--bogus", "a.json"}, "Unknown option 'bogus'"},
        {{"--group", "1", "--set", "decay=0", "-o", "x.json", "a.json"}, "Unknown option 'o'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string message = refusal([&] { parse(c.arguments); });
        // Tells a command line that was wrongly accepted from one refused with another message.
        EXPECT_NE(message, "");
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

TEST(TimewrightParser, OptionsSetTheModesAndALeftOutOptionKeeps)
{
    // Gives a name and an output but no timing option, so the three modes must stay at keep. The
    // id was left out and has no value, which is different from an empty one.
    const timewright::Job kept = timewright::parse_arguments(
        command("timewright", {"--name", "Neu", "-o", "out.json", "a.json"}));
    EXPECT_EQ(kept.input.duration_mode, timewright::DurationMode::keep);
    EXPECT_EQ(kept.input.transition_duration_mode, timewright::TransitionDurationMode::keep);
    EXPECT_EQ(kept.input.type_mode, timewright::TransitionTypeMode::keep);
    EXPECT_EQ(kept.metadata.name, "Neu");
    EXPECT_FALSE(kept.metadata.id.has_value());
    EXPECT_EQ(kept.outputs, std::vector<fs::path>{"out.json"});

    // Blanks and leading zeros go, so " 007 " becomes 7; the word "instant" stands for 0, and the
    // type loses its outer blanks.
    const timewright::Job set = timewright::parse_arguments(
        command("timewright", {"--duration", " 007 ", "--transition-duration", "instant",
                               "--transition-type", " CUT ", "-o", "o.json", "a.json"}));
    EXPECT_EQ(json::to_compact(*set.settings.duration), "7");
    EXPECT_EQ(json::to_compact(*set.settings.transition_duration), "0");
    EXPECT_EQ(set.settings.type_text, "CUT");

    // The word "infinite" is stored as -1. The "-3" must be read as the value of the option before
    // it and not as an option of its own, despite the leading dash.
    const timewright::Job infinite = timewright::parse_arguments(
        command("timewright", {"--duration", "infinite", "--transition-duration", "-3",
                               "--remove-transition-type", "--dry-run", "a.json"}));
    EXPECT_EQ(json::to_compact(*infinite.settings.duration), "-1");
    EXPECT_EQ(json::to_compact(*infinite.settings.transition_duration), "-3");
    EXPECT_EQ(infinite.settings.type_mode, timewright::TransitionTypeMode::remove);
    EXPECT_TRUE(infinite.outputs.empty());  // a dry run needs no output
}

TEST(TimewrightParser, TheWindowsChecksAndTheOutputRulesRefuse)
{
    struct Case {
        std::initializer_list<const char*> arguments;
        const char* reason;
    };
    // An option given with an empty value is refused and not treated as left out. The keyword is
    // matched with its case, so "Infinite" fails where "infinite" passes. The line with a valid
    // duration and a show but no -o is refused because it is not a dry run.
    const Case cases[] = {
        {{"--duration", "4.5", "-o", "o.json", "a.json"}, "--duration must be"},
        {{"--duration", "", "-o", "o.json", "a.json"}, "--duration must be"},
        {{"--duration", "Infinite", "-o", "o.json", "a.json"}, "--duration must be"},
        {{"--transition-duration", "zero", "-o", "o.json", "a.json"}, "--transition-duration"},
        {{"--transition-type", "  ", "-o", "o.json", "a.json"}, "must not be empty"},
        {{"--transition-type", "CUT", "--remove-transition-type", "-o", "o.json", "a.json"},
         "exclude each other"},
        {{"--duration", "60", "a.json"}, "-o/--output is required"},
        {{"--duration", "60", "-o", "o.json"}, "no show file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string message =
            refusal([&] { timewright::parse_arguments(command("timewright", c.arguments)); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

// The entry at place n names the old group that new group n takes. "1,1,3,4" thus puts old group 1
// into groups 1 and 2 and drops old group 2, which is why it needs --allow-copies. The list must
// be four numbers from 1 to 4 with no blanks, so "2, 1,3,4" is refused, although --cues accepts
// blanks.
TEST(SlotshuffleParser, MappingsAsTheMenusOfferThem)
{
    struct Case {
        const char* map;
        bool allow_copies;
        slotshuffle::Mapping expected;  // meaningful when reason is empty
        const char* reason;
    };
    const Case cases[] = {
        {"2,1,3,4", false, {2, 1, 3, 4}, ""},
        {"4,3,2,1", false, {4, 3, 2, 1}, ""},
        {"1,1,3,4", true, {1, 1, 3, 4}, ""},
        {"1,1,3,4", false, {}, "--allow-copies"},
        {"2,1,3", false, {}, "four old groups"},
        {"2,1,3,4,1", false, {}, "four old groups"},
        {"2,1,3,5", false, {}, "four old groups"},
        {"2,1,,4", false, {}, "four old groups"},
        {"2, 1,3,4", false, {}, "four old groups"},
        {"", false, {}, "four old groups"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        QStringList arguments = command("slotshuffle", {"--map", c.map, "-o", "o.json", "a.json"});
        // Added after the show file, so this also requires options to be accepted behind the
        // shows.
        if (c.allow_copies)
            arguments << QStringLiteral("--allow-copies");
        slotshuffle::Job job;
        const std::string message =
            refusal([&] { job = slotshuffle::parse_arguments(arguments); });
        // An empty reason marks an accepted mapping and needs its own branch: searching for ""
        // succeeds in any message, so the check below would pass even for a refusal. The mapping
        // is compared only here, as job stays at its defaults when the parser throws.
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(job.mapping, c.expected);
        } else {
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
    // Without --map the groups stay where they are, and changing the id alone is a valid job.
    const slotshuffle::Job plain =
        slotshuffle::parse_arguments(command("slotshuffle", {"--id", "X", "-o", "o", "a.json"}));
    EXPECT_EQ(plain.mapping, slotshuffle::IDENTITY_MAPPING);
    EXPECT_EQ(plain.metadata.id, "X");
}

// --cues and --cue-name read by the one parser of the cue selection in all three programs, and a
// list it cannot read refused with the same message everywhere.
TEST(SelectionOptions, TheSameSelectionAndTheSameMessagesInEveryProgram)
{
    const std::vector<std::string> patterns{"Still"};
    const blockstamp::Lang lang = blockstamp::load_lang(VELKIN_RUNTIME_DIR, "en");
    // Adds to the selection what each program needs for a valid command line: a group, a field and
    // a show for blockstamp, a dry run and a show for the others, which would otherwise ask for
    // -o. A refusal can then come only from the selection. The result is returned by value, so it
    // outlives the temporary job, and the three returns must have the same type.
    const auto selection_of = [&](const char* program,
                                  std::initializer_list<const char*> selection) {
        std::vector<const char*> arguments = selection;
        if (std::string_view(program) == "blockstamp") {
            arguments.insert(arguments.end(), {"--group", "1", "--set", "decay=0", "a.json"});
            return blockstamp::parse_arguments(command(program, arguments), patterns, lang)
                .selection;
        }
        arguments.insert(arguments.end(), {"--dry-run", "a.json"});
        if (std::string_view(program) == "timewright")
            return timewright::parse_arguments(command(program, arguments)).selection;
        return slotshuffle::parse_arguments(command(program, arguments)).selection;
    };
    for (const char* program : {"blockstamp", "timewright", "slotshuffle"}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(selection_of(program, {}).is_all());
        // Entries keep the order typed, so 7 stays ahead of 1-3, while blanks around them and
        // inside the range go. The name pattern is trimmed and quoted, and a middle dot joins the
        // two parts.
        const CueSelection both =
            selection_of(program, {"--cues", " 7, 1 -3 ", "--cue-name", " Chorus* "});
        EXPECT_EQ(both.description(), "7, 1-3 \u00b7 \"Chorus*\"");
        // A name pattern alone leaves the number part empty instead of filling in all cues.
        EXPECT_EQ(selection_of(program, {"--cue-name", "x"}).numbers_text(), "");

        struct Bad {
            const char* list;
            const char* message;
        };
        // Positions count characters from 1, blanks included: in "1, 0" the zero is the fourth
        // character. In "1," nothing follows the comma, and the position given, 2, is that of the
        // comma itself.
        const Bad bad[] = {
            {"5-2", "--cues: '5-2' at position 1 runs backwards: write the smaller number first"},
            {"1, 0", "--cues: '0' at position 4: cue numbers count from 1"},
            {"x", "--cues: 'x' at position 1 is no cue number"},
            {"1--3", "--cues: '1--3' at position 1 is no range"},
            {"1,", "--cues: an empty entry at position 2"},
        };
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.list);
            const std::string message =
                refusal([&] { selection_of(program, {"--cues", b.list}); });
            // Compares the start only, so a message may go on after the part listed here.
            EXPECT_TRUE(message.starts_with(b.message)) << message;
        }
    }
}

TEST(HelpAndVersion, PrintTheirTextAndRunNothing)
{
    // As the program sets them before it parses.
    QCoreApplication::setApplicationName(QStringLiteral("slotshuffle"));
    // The name and version are static in Qt and need no application object, but they must be set
    // before the parser runs, because the version text checked below contains them.
    QCoreApplication::setApplicationVersion(QStringLiteral(VELKIN_VERSION));
    // No show, option or output is given, yet this is accepted: a request for help comes before
    // the checks for missing arguments.
    const timewright::Job help = timewright::parse_arguments(command("timewright", {"--help"}));
    ASSERT_TRUE(help.message.has_value());
    for (const char* part : {"--duration <infinite|N>", "--remove-transition-type", "Exit status:",
                             "Examples:", "  2  the command line is wrong"})
        EXPECT_NE(help.message->find(part), std::string::npos) << part;
    // The map is invalid on purpose. The version text must come back without the map being looked
    // at.
    const slotshuffle::Job version =
        slotshuffle::parse_arguments(command("slotshuffle", {"--version", "--map", "bad"}));
    ASSERT_TRUE(version.message.has_value());
    EXPECT_EQ(*version.message, std::string("slotshuffle ") + VELKIN_VERSION + "\n");
}

TEST(OutputPaths, OneFileOrAFolderAndNeverAShow)
{
    TempDir dir;
    const fs::path a = dir.file("a.json");
    const fs::path b = dir.file("b.json");
    write_bytes(a, "{}");
    write_bytes(b, "{}");
    fs::create_directories(dir.path() / "out" / "sub");
    // An output file that already exists and is not a show; the folder case below must accept it.
    write_bytes(dir.path() / "out" / "a.json", "old");
    // A second name for the same file, which no comparison of path texts could detect. This
    // overload throws where the file system has no hard links, and the test then fails here.
    fs::create_hard_link(a, dir.file("link.json"));
    fs::create_directories(dir.path() / "other");
    write_bytes(dir.path() / "other" / "a.json", "{}");

    EXPECT_EQ(output_paths({a}, dir.file("new.json")), std::vector<fs::path>{dir.file("new.json")});
    // In a folder each output takes the file name of its show, in the order of the shows.
    EXPECT_EQ(output_paths({a, b}, dir.path() / "out"),
              (std::vector<fs::path>{dir.path() / "out" / "a.json", dir.path() / "out" / "b.json"}));

    struct Case {
        const char* name;
        std::vector<fs::path> shows;
        fs::path output;
        const char* reason;
    };
    // The rule is about the file reached and not its spelling, so the detour through ".." and the
    // hard link are refused like the show itself. Naming the shows' own folder fails for the same
    // reason, since a.json and b.json would land on themselves. Two shows with one name would both
    // write to the same output; that case uses the empty folder "sub", so nothing else there can
    // cause the refusal.
    const Case cases[] = {
        {"the show itself", {a}, a, "would replace the show"},
        {"the show by another spelling", {a}, dir.path() / "out" / ".." / "a.json",
         "would replace"},
        {"a hard link to the show", {a}, dir.file("link.json"), "would replace"},
        {"the shows' own folder", {a, b}, dir.path(), "would replace"},
        {"a folder for one show", {a}, dir.path() / "out", "is a folder"},
        {"a file for several shows", {a, b}, dir.file("new.json"), "existing folder"},
        {"two shows of one name", {a, dir.path() / "other" / "a.json"}, dir.path() / "out" / "sub",
         "same file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = refusal([&] { output_paths(c.shows, c.output); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

TEST(Report, PlainLinesAndJsonLinesCarryTheSameFacts)
{
    // Every count differs from the others, so two swapped fields would show up. The paths contain
    // a space, which is why the plain form separates its fields with tabs. It puts the show last,
    // while the JSON form puts it first.
    ShowReport done;
    done.show = "shows/club night.json";
    done.cues = 12;
    done.selected = 10;
    done.changed = 3;
    done.type_changes = 1;
    done.skipped = 2;
    done.backup = "shows/club night.json.bak.20260314-150926";
    done.output = "shows/club night.json";
    EXPECT_EQ(plain_line(done),
              "ok\tcues=12\tselected=10\tchanged=3\ttype_changes=1\tskipped=2\t"
              "backup=shows/club night.json.bak.20260314-150926\toutput=shows/club night.json\t"
              "show=shows/club night.json");
    EXPECT_EQ(json_line(done),
              R"({"show":"shows/club night.json","cues":12,"selected":10,"changed":3,)"
              R"("type_changes":1,)"
              R"("skipped":2,"backup":"shows/club night.json.bak.20260314-150926",)"
              R"("output":"shows/club night.json","error":null})");

    // A dry run has its own status word but still reports the changes it counted. Paths that were
    // not set appear as "-" in the plain form and as null in the JSON form.
    ShowReport dry;
    dry.show = "a.json";
    dry.dry_run = true;
    dry.changed = 4;
    EXPECT_EQ(plain_line(dry), "dry-run\tcues=0\tselected=0\tchanged=4\ttype_changes=0\t"
                               "skipped=0\tbackup=-\toutput=-\tshow=a.json");

    // The name holds a quote and a two-byte UTF-8 letter, and the error holds quotes and a line
    // break.
    ShowReport failed;
    failed.show = "b\"\xC3\xA9.json";
    failed.error = "cannot read the show: \"x\"\nline 2";
    EXPECT_TRUE(plain_line(failed).starts_with("failed\t"));
    // Quotes are escaped and the line break becomes a backslash and an n, so a report stays on one
    // line; the letter é is written as it is. The expected text contains that letter directly, so
    // this source must stay in UTF-8.
    EXPECT_EQ(json_line(failed),
              R"({"show":"b\"é.json","cues":0,"selected":0,"changed":0,"type_changes":0,)"
              R"("skipped":0,)"
              R"("backup":null,"output":null,"error":"cannot read the show: \"x\"\nline 2"})");
}

}  // namespace
}  // namespace velkin::headless
