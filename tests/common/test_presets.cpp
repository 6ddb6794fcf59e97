// SPDX-License-Identifier: MIT
// The preset files: names checked and turned into safe file names, damaged and foreign files named
// and skipped, a newer version read with what it knows, and saves, renames and deletes that never
// touch another preset's file.
#include "showfile/show_file.h"
#include "temp_dir.h"
#include "userfiles/presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velkin::presets {
namespace {

namespace fs = std::filesystem;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

const char* const TOOL = "timewright";

std::string preset_text(std::string_view name, std::string_view settings = R"({"a": 1})",
                        std::string_view tool = TOOL)
{
    return R"({"format": "velkin-tools preset", "version": 1, "tool": ")" + std::string(tool) +
           R"(", "name": ")" + std::string(name) + R"(", "settings": )" + std::string(settings) +
           "}";
}

std::set<std::string> files_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(PresetNames, AreTrimmedAndChecked)
{
    struct Case {
        std::string typed;
        std::string cleaned;
        NameProblem problem;
    };
    const Case cases[] = {
        {"  festival look \t", "festival look", NameProblem::none},
        {"\u00a0TV fades\u3000", "TV fades", NameProblem::none},  // Unicode blanks trimmed
        {"", "", NameProblem::empty},
        {" \u00a0 ", "", NameProblem::empty},
        {"two\nlines", "two\nlines", NameProblem::control_character},
        {"tab\there", "tab\there", NameProblem::control_character},
        {"line\u2028sep", "line\u2028sep", NameProblem::control_character},
        {std::string(80, 'x'), std::string(80, 'x'), NameProblem::none},
        {std::string(81, 'x'), std::string(81, 'x'), NameProblem::too_long},
        // Characters, not bytes: 80 two-byte letters are fine.
        {[] { std::string s; for (int i = 0; i < 80; ++i) s += "\u00e4"; return s; }(),
         [] { std::string s; for (int i = 0; i < 80; ++i) s += "\u00e4"; return s; }(),
         NameProblem::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(clean_name(c.typed), c.cleaned);
        EXPECT_EQ(check_name(clean_name(c.typed)), c.problem);
    }
}

TEST(PresetNames, SameNameIgnoresLetterCaseAndNormalisation)
{
    EXPECT_TRUE(same_name("Festival", "fESTIVAL"));
    EXPECT_TRUE(same_name("\u00c4rger", "\u00e4RGER"));
    EXPECT_TRUE(same_name("Caf\u00e9", "Cafe\u0301"));
    EXPECT_FALSE(same_name("festival", "festival 2"));
    EXPECT_FALSE(same_name("a/b", "a_b"));
}

TEST(PresetNames, FileStemsAreSafeOnEveryFileSystem)
{
    struct Case {
        std::string name;
        std::string stem;
    };
    const Case cases[] = {
        {"Festival Look", "festival look"},
        {"wash/beam\\swap", "wash_beam_swap"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {".hidden", "_hidden"},
        {"..", "preset"},
        {"end. . .", "end"},
        {"CON", "con_"},
        {"Nul.txt", "nul_.txt"},
        {"com7", "com7_"},
        {"lpt1 backup", "lpt1 backup"},
        {"console", "console"},
        {"\u00c4rger", "\u00e4rger"},
        {"", "preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_stem_for(c.name), c.stem);
    }
    // Long names are cut at a character's end, within the byte limit.
    std::string long_name;
    for (int i = 0; i < 80; ++i)
        long_name += "\u00e4";
    const std::string stem = file_stem_for(long_name);
    EXPECT_EQ(stem.size(), 100u);
    EXPECT_EQ(stem.substr(0, 2), "\u00e4");
    EXPECT_EQ(stem.substr(98), "\u00e4");
}

// Every file that is not a preset of the tool is skipped, named, with a reason; the good one is
// still listed.
TEST(PresetFolder, DamagedAndForeignFilesAreNamedAndSkipped)
{
    struct Case {
        const char* file;
        std::string content;
        const char* reason;  // part of the reason given
    };
    const Case cases[] = {
        {"cut.json", R"({"format": "velkin-tools preset", "version": 1, "too)", "not JSON"},
        {"empty.json", "", "not JSON"},
        {"array.json", "[1, 2]", "not a preset file"},
        {"show.json", R"({"show": {"name": "Gala", "patternCue": []}})", "not a preset file"},
        {"other-format.json",
         R"({"format": "something else", "version": 1, "tool": "timewright", "name": "x",
             "settings": {}})",
         "not a preset file"},
        {"text-version.json",
         R"({"format": "velkin-tools preset", "version": "1", "tool": "timewright",
             "name": "x", "settings": {}})",
         "format version"},
        {"zero-version.json",
         R"({"format": "velkin-tools preset", "version": 0, "tool": "timewright",
             "name": "x", "settings": {}})",
         "format version"},
        {"no-tool.json",
         R"({"format": "velkin-tools preset", "version": 1, "name": "x", "settings": {}})",
         "names no tool"},
        {"foreign.json", preset_text("wash swap", R"({"mapping": [2, 1, 3, 4]})", "slotshuffle"),
         "a preset of slotshuffle, not of timewright"},
        {"no-name.json",
         R"({"format": "velkin-tools preset", "version": 1, "tool": "timewright",
             "settings": {}})",
         "has no name"},
        {"blank-name.json", preset_text("  "), "name cannot be used"},
        {"two-lines.json", preset_text("a\\nb"), "name cannot be used"},
        {"no-settings.json",
         R"({"format": "velkin-tools preset", "version": 1, "tool": "timewright",
             "name": "x"})",
         "holds no settings"},
        {"list-settings.json", preset_text("x", "[]"), "holds no settings"},
        {"z-twin.json", preset_text("GOOD one"), "another file already holds a preset named"},
        {"huge.json", preset_text("big", "{\"pad\": \"" + std::string(1 << 20, 'x') + "\"}"),
         "too big"},
    };
    TempDir dir;
    write_bytes(dir.file("good.json"), preset_text("good one"));
    for (const Case& c : cases)
        write_bytes(dir.file(c.file), c.content);
    // Not looked at: hidden files, other extensions, folders, a save's temporary file.
    write_bytes(dir.file(".hidden.json"), "junk");
    write_bytes(dir.file("notes.txt"), "junk");
    write_bytes(dir.file("good.json.aBc123"), "junk");
    fs::create_directory(dir.file("folder.json"));

    const Listing listing = list_presets(dir.path(), TOOL);
    ASSERT_EQ(listing.presets.size(), 1u);
    EXPECT_EQ(listing.presets[0].name, "good one");
    EXPECT_EQ(listing.presets[0].file, dir.file("good.json"));
    ASSERT_EQ(listing.skipped.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto skipped =
            std::find_if(listing.skipped.begin(), listing.skipped.end(),
                         [&](const Skipped& s) { return s.file == dir.file(c.file); });
        ASSERT_NE(skipped, listing.skipped.end());
        EXPECT_NE(skipped->reason.find(c.reason), std::string::npos) << skipped->reason;
    }
    // A missing folder has no presets and nothing to skip.
    const Listing none = list_presets(dir.file("missing"), TOOL);
    EXPECT_TRUE(none.presets.empty());
    EXPECT_TRUE(none.skipped.empty());
}

TEST(PresetFolder, ANewerVersionIsReadWithTheMembersThisOneKnows)
{
    TempDir dir;
    write_bytes(dir.file("later.json"),
                R"({"format": "velkin-tools preset", "version": 7, "created": "2031-01-01",
                    "tool": "timewright", "name": " Fades for TV ",
                    "settings": {"duration": {"mode": "fixed", "text": "45", "unit": "s"},
                                 "sound": true}})");
    const Listing listing = list_presets(dir.path(), TOOL);
    ASSERT_EQ(listing.presets.size(), 1u);
    EXPECT_TRUE(listing.skipped.empty());
    EXPECT_EQ(listing.presets[0].name, "Fades for TV");
    const Preset preset = read_preset(dir.file("later.json"), TOOL);
    EXPECT_EQ(json::to_compact(*preset.settings().find("duration")),
              R"({"mode":"fixed","text":"45","unit":"s"})");

    // A rename keeps what this version does not know.
    rename_preset(dir.path(), TOOL, "fades for tv", "TV");
    const std::string renamed = read_bytes(dir.file("tv.json"));
    EXPECT_NE(renamed.find("\"created\": \"2031-01-01\""), std::string::npos) << renamed;
    EXPECT_NE(renamed.find("\"sound\": true"), std::string::npos);
    EXPECT_NE(renamed.find("\"version\": 7"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("later.json")));
}

TEST(PresetFolder, TheFileHoldsFormatVersionToolNameAndSettings)
{
    const Preset preset = make_preset(TOOL, "Fades für TV", json::parse(R"({"a": [1, true]})"));
    EXPECT_EQ(preset_bytes(preset), "{\n"
                                    "  \"format\": \"velkin-tools preset\",\n"
                                    "  \"version\": 1,\n"
                                    "  \"tool\": \"timewright\",\n"
                                    "  \"name\": \"Fades für TV\",\n"
                                    "  \"settings\": {\n"
                                    "    \"a\": [\n"
                                    "      1,\n"
                                    "      true\n"
                                    "    ]\n"
                                    "  }\n"
                                    "}\n");
    const Preset read = parse_preset(preset_bytes(preset), TOOL);
    EXPECT_EQ(read.name, "Fades für TV");
    EXPECT_EQ(preset_bytes(read), preset_bytes(preset));
}

TEST(PresetFolder, ASaveReplacesOnlyThePresetOfTheSameName)
{
    TempDir dir;
    const fs::path folder = dir.file("presets") / TOOL;  // made by the first save
    const auto save = [&](std::string_view name, const char* settings) {
        return save_preset(folder, TOOL, make_preset(TOOL, name, json::parse(settings)));
    };
    EXPECT_EQ(save("Festival", R"({"v": 1})"), folder / "festival.json");
    // The same name in another letter case replaces it, in its file, under the new spelling.
    EXPECT_EQ(save("FESTIVAL", R"({"v": 2})"), folder / "festival.json");
    // Names that make the same file name stay apart.
    EXPECT_EQ(save("a/b", R"({"v": 3})"), folder / "a_b.json");
    EXPECT_EQ(save("a_b", R"({"v": 4})"), folder / "a_b-2.json");
    // A damaged file keeps its name and its bytes.
    write_bytes(folder / "broken.json", "{ damaged");
    EXPECT_EQ(save("broken", R"({"v": 5})"), folder / "broken-2.json");
    EXPECT_EQ(read_bytes(folder / "broken.json"), "{ damaged");

    EXPECT_EQ(files_in(folder), (std::set<std::string>{"festival.json", "a_b.json",
                                                       "a_b-2.json", "broken.json",
                                                       "broken-2.json"}));
    const Listing listing = list_presets(folder, TOOL);
    ASSERT_EQ(listing.presets.size(), 4u);
    EXPECT_EQ(listing.presets[0].name, "a/b");
    EXPECT_EQ(listing.presets[1].name, "a_b");
    EXPECT_EQ(listing.presets[2].name, "broken");
    EXPECT_EQ(listing.presets[3].name, "FESTIVAL");
    EXPECT_EQ(json::to_compact(read_preset(folder / "festival.json", TOOL).settings()),
              R"({"v":2})");
    ASSERT_EQ(listing.skipped.size(), 1u);
    EXPECT_EQ(listing.skipped[0].file, folder / "broken.json");
}

TEST(PresetFolder, RenamesNeverTakeAnotherPresetsName)
{
    TempDir dir;
    const fs::path folder = dir.path();
    for (const char* name : {"Festival", "TV"})
        save_preset(folder, TOOL, make_preset(TOOL, name, json::parse(R"({"n": 1})")));
    const std::string tv = read_bytes(folder / "tv.json");

    struct Case {
        const char* from;
        const char* to;
        ManageError::Reason reason;
    };
    const Case refused[] = {
        {"Festival", "tv", ManageError::Reason::name_taken},
        {"Festival", " ", ManageError::Reason::invalid_name},
        {"Festival", "a\nb", ManageError::Reason::invalid_name},
        {"gone", "new", ManageError::Reason::missing},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        try {
            rename_preset(folder, TOOL, c.from, c.to);
            ADD_FAILURE() << "renamed";
        } catch (const ManageError& failure) {
            EXPECT_EQ(failure.reason, c.reason) << failure.what();
        }
    }
    EXPECT_EQ(read_bytes(folder / "tv.json"), tv);
    EXPECT_EQ(files_in(folder), (std::set<std::string>{"festival.json", "tv.json"}));

    // Another letter case stays in its file; a new name moves to a file of its own.
    EXPECT_EQ(rename_preset(folder, TOOL, "festival", "FESTIVAL"), folder / "festival.json");
    EXPECT_EQ(rename_preset(folder, TOOL, "Festival", " Sommer Open Air "),
              folder / "sommer open air.json");
    EXPECT_EQ(files_in(folder), (std::set<std::string>{"sommer open air.json", "tv.json"}));
    EXPECT_EQ(read_preset(folder / "sommer open air.json", TOOL).name, "Sommer Open Air");

    delete_preset(folder, TOOL, "sommer OPEN air");
    EXPECT_EQ(files_in(folder), (std::set<std::string>{"tv.json"}));
    EXPECT_THROW(delete_preset(folder, TOOL, "sommer open air"), ManageError);
}

TEST(PresetParts, AreDescribedForTheCommandLine)
{
    const std::vector<Unapplied> parts = {
        {Unapplied::Why::unknown_field, "colour", ""},
        {Unapplied::Why::value_not_held, "brightness", value_text(json::Value("1.5"))},
    };
    EXPECT_EQ(describe(parts), "unknown field 'colour'; brightness: \"1.5\" cannot be set");
}

}  // namespace
}  // namespace velkin::presets
