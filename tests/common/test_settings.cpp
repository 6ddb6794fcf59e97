// SPDX-License-Identifier: MIT
#include "showfile/show_file.h"
#include "temp_dir.h"
#include "userfiles/settings.h"

#include <gtest/gtest.h>

using velkin::parse_key_value_lines;
using velkin::read_config_lang;
using velkin::write_config_lang;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

// Pins how config text is cut into key and value pairs, and how the language code is read from and
// written to config.cfg. The first test hands a string straight to the parser. The other two go
// through real files, each in a fresh temporary folder, so no row sees the file of another.
TEST(Settings, KeyValueLinesFollowTheFileRules)
{
    // A lone CR ends a line just as LF and CR LF do. The cut is at the first equals sign, so
    // "b=x=y" gives b and "x=y". "#not = counted" is dropped although it is indented and holds an
    // equals sign.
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
    // In the third row the empty first value does not end the search, so "fr" wins and the later
    // "es" is ignored. The last literal is split because "e" is a hex digit and would join the
    // \xFF escape.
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
    // No file here, so the second argument takes the place of "de".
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
