// SPDX-License-Identifier: MIT
#include "showfile/show_file.h"
#include "temp_dir.h"
#include "userfiles/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using velkin::parse_key_value_lines;
using velkin::read_config_lang;
using velkin::write_config_lang;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

TEST(Settings, KeyValueLinesFollowTheFileRules)
{
    const auto pairs = parse_key_value_lines(
        "# comment\r\n  a = 1 \rnoequals\n\n b=x=y\r\n=empty key\n  #not = counted\nlast=");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"}, {"b", "x=y"}, {"", "empty key"}, {"last", ""}};
    EXPECT_EQ(pairs, expected);
}

TEST(Settings, ReadConfigLangTakesTheFirstNonEmptyLanguageLine)
{
    struct Row {
        const char* content;  // nullptr: no file
        const char* code;
    };
    const Row rows[] = {
        {nullptr, "de"},
        {"# first\n  Language = EN \n", "en"},
        {"language=\nLANGUAGE=fr\nlanguage=es\n", "fr"},
        {"language=it", "it"},
        {"nothing here\n", "de"},
        {"language=en\r\n", "en"},
        {"language=\xFF" "es\r", "es"},  // undecodable bytes are dropped
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.content ? r.content : "(no file)");
        TempDir dir;
        if (r.content)
            write_bytes(dir.file("config.cfg"), r.content);
        EXPECT_EQ(read_config_lang(dir.path()), r.code);
    }
    TempDir dir;
    EXPECT_EQ(read_config_lang(dir.path(), "fr"), "fr");
}

TEST(Settings, WriteConfigLangReplacesTheFileWithOneLine)
{
    TempDir dir;
    write_bytes(dir.file("config.cfg"), "# comment\nlanguage=de\nother=1\n");
    write_config_lang(dir.path(), "  FR ");
    EXPECT_EQ(read_bytes(dir.file("config.cfg")), "language=fr" + std::string(velkin::PLATFORM_NEWLINE));
    EXPECT_EQ(read_config_lang(dir.path()), "fr");
    // A missing folder is made; one that cannot exist (below a plain file) is ignored silently.
    write_config_lang(dir.file("new") / "folder", "es");
    EXPECT_EQ(read_config_lang(dir.file("new") / "folder"), "es");
    write_bytes(dir.file("plain"), "x");
    EXPECT_NO_THROW(write_config_lang(dir.file("plain") / "folder", "en"));
}

namespace {

using velkin::SettingsNotice;

// The notes taken now that concern files below `dir` (other tests of the process may note their
// own).
std::vector<SettingsNotice> notices_below(const std::filesystem::path& dir)
{
    std::vector<SettingsNotice> found;
    for (const SettingsNotice& notice : velkin::take_settings_notices())
        if (notice.file.native().starts_with(dir.native()))
            found.push_back(notice);
    return found;
}

}  // namespace

// A file of the settings folder far larger than any of ours is damaged: it is not read (counts as
// missing) and is noted once; the limit itself is still read.
TEST(Settings, ASettingsFileBeyondTheLimitIsNotReadAndNotedOnce)
{
    TempDir dir;
    const std::filesystem::path config = dir.file("config.cfg");
    write_bytes(config, "language=en\n");
    std::filesystem::resize_file(config, velkin::MAX_SETTINGS_FILE_BYTES);
    EXPECT_EQ(read_config_lang(dir.path()), "en");
    EXPECT_TRUE(notices_below(dir.path()).empty());

    std::filesystem::resize_file(config, 200u << 20);  // sparse: 200 MB that cost nothing to make
    EXPECT_EQ(read_config_lang(dir.path()), "de");
    EXPECT_EQ(velkin::read_settings_file(config), std::nullopt);
    EXPECT_EQ(notices_below(dir.path()),
              (std::vector<SettingsNotice>{{SettingsNotice::Kind::too_large, config}}));
    EXPECT_EQ(read_config_lang(dir.path()), "de");
    EXPECT_TRUE(notices_below(dir.path()).empty());  // told once
}

// A settings file with a second name is never replaced: the other name would keep the old text.
// It is noted once, however often it is written.
TEST(Settings, AHardLinkedSettingsFileIsNotWrittenAndNotedOnce)
{
    TempDir dir;
    const std::filesystem::path config = dir.file("config.cfg");
    write_bytes(config, "language=de\n");
    std::filesystem::create_hard_link(config, dir.file("second name.cfg"));
    write_config_lang(dir.path(), "fr");
    write_config_lang(dir.path(), "es");
    EXPECT_EQ(read_bytes(config), "language=de\n");
    EXPECT_EQ(read_bytes(dir.file("second name.cfg")), "language=de\n");
    EXPECT_EQ(notices_below(dir.path()),
              (std::vector<SettingsNotice>{{SettingsNotice::Kind::hard_links, config}}));
    write_config_lang(dir.path(), "en");
    EXPECT_TRUE(notices_below(dir.path()).empty());

    // Once the other name is gone it is written as any other.
    std::filesystem::remove(dir.file("second name.cfg"));
    EXPECT_TRUE(velkin::write_settings_file(config, "language=en\n"));
    EXPECT_EQ(read_config_lang(dir.path()), "en");
    EXPECT_TRUE(notices_below(dir.path()).empty());
}
