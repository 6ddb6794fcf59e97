// SPDX-License-Identifier: MIT
// The language files of the batch tools, their lookup, and the remembered language.
#include "batch_language.h"
#include "showfile/show_file.h"
#include "temp_dir.h"
#include "userfiles/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velkin::batchframe {
namespace {

using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

// Checks how the batch tools read a key=value language file, turn its entries into displayed text
// and remember the chosen language between runs. Language and settings files are written byte by
// byte into a temporary folder, so line endings, bad UTF-8 and folders in place of files can be
// tried. Values stay raw on loading; the lookup t later replaces line feeds and then fills in
// values. The remembered code takes a similar two-step path: _load_last_language reports what the
// file says, and start_language falls back to "de" when that is not a known code.
TEST(LoadLanguageFile, ReadsKeyValueLinesLaterKeysWinAndValuesStayRaw)
{
    TempDir dir;
    // The lines end in CRLF, LF and a lone CR, and the last has no ending, so a reader that splits
    // at LF alone would join the url line to the commented one.
    write_bytes(dir.file("de.cfg"), "# Kommentar\r\n"
                                    "\n"
                                    "  title = Erster Titel  \r\n"
                                    "no equals sign here\n"
                                    "url=https://example.org/a=b\r"
                                    "#commented=out\n"
                                    "two_lines = Zeile 1\\nZeile 2\n"
                                    "title=Zweiter Titel\n"
                                    "empty=\n"
                                    "umlaut = Größe");
    const TranslationTable table = load_language_file(dir.file("de.cfg"));

    // Ten lines give five entries: two comments, a blank line and one without an equals sign drop
    // out, and the two title lines share one key.
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.at("title"), "Zweiter Titel");
    // The line splits at its first equals sign, so the second one stays in the value.
    EXPECT_EQ(table.at("url"), "https://example.org/a=b");
    EXPECT_EQ(table.at("two_lines"), "Zeile 1\\nZeile 2");  // the lookup turns it into a line feed
    EXPECT_EQ(table.at("empty"), "");
    EXPECT_EQ(table.at("umlaut"), "Größe");
    EXPECT_FALSE(table.contains("#commented"));
}

TEST(LoadLanguageFile, MissingOrNonUtf8FileGivesAnEmptyTable)
{
    TempDir dir;
    EXPECT_TRUE(load_language_file(dir.file("fr.cfg")).empty());

    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows. The two bytes are not valid UTF-8, and they cost the whole file, including the
    // sound second line.
    write_bytes(dir.file("es.cfg"), "title=Gr\xF6\xDF"
                                    "e\nother=fine\n");
    EXPECT_TRUE(load_language_file(dir.file("es.cfg")).empty());

    std::filesystem::create_directory(dir.file("en.cfg"));
    EXPECT_TRUE(load_language_file(dir.file("en.cfg")).empty());
}

TEST(Lookup, LineFeedsInTheTemplateAndFormattingOnlyWithValues)
{
    // A doubled backslash before n in these literals is a backslash and the letter n in the table,
    // as a language file would hold it.
    const TranslationTable table = {
        {"two_lines", "Zeile 1\\nZeile 2"},
        {"count", "{n} Cues"},
        {"braces", "{{literal}} {n}"},
        {"only_braces", "a {{ b }}"},
        {"unknown_field", "Pfad: {path}\\n{missing}"},
        {"unpaired", "{n"},
        {"path", "Lade {path}"},
        {"doubled_backslash", "a\\\\nb"},
    };
    struct Case {
        const char* key;
        NamedValues values;
        std::string expected;
    };
    // A missing key stands in as its own text and still gets its line feeds. A field without a
    // value, or an unpaired brace, leaves the whole text unformatted: {path} stays although it has
    // a value. Line feeds come before formatting, so the \n inside C:\new survives. A doubled
    // backslash is no escape: its second half joins the n to make the line feed.
    const Case cases[] = {
        {"two_lines", {}, "Zeile 1\nZeile 2"},
        {"not_in_table", {}, "not_in_table"},
        {"not_in_table\\n", {}, "not_in_table\n"},
        {"count", {{"n", 12}}, "12 Cues"},
        {"count", {}, "{n} Cues"},  // without values braces stay
        {"braces", {}, "{{literal}} {n}"},
        {"braces", {{"n", 3}}, "{literal} 3"},
        {"only_braces", {}, "a {{ b }}"},
        {"only_braces", {{"x", 1}}, "a { b }"},
        {"unknown_field", {{"path", "/x"}}, "Pfad: {path}\n{missing}"},  // fails: after line feeds
        {"unpaired", {{"n", 1}}, "{n"},
        {"path", {{"path", "C:\\new\\name.json"}}, "Lade C:\\new\\name.json"},  // values untouched
        {"doubled_backslash", {}, "a\\\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(t(table, c.key, c.values), c.expected);
    }
}

// The remembered value and the start language are kept apart because the file may hold a code that
// the tools do not know.
struct LastLanguageCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no settings file
    std::optional<std::string> remembered;
    std::string start;
};

class LastLanguage : public ::testing::TestWithParam<LastLanguageCase> {};

TEST_P(LastLanguage, FirstLanguageLineDecidesAndOnlyExactCodesCount)
{
    const LastLanguageCase& c = GetParam();
    TempDir dir;
    if (c.file)
        write_bytes(dir.file("config.cfg"), *c.file);
    // An absent file, or one without a usable line, gives nullopt; an empty value gives an empty
    // string. Both start in "de".
    const std::optional<std::string> remembered = _load_last_language(dir.path());
    EXPECT_EQ(remembered, c.remembered);
    EXPECT_EQ(start_language(remembered), c.start);
}

// Keys match in either case but values do not: "LANGUAGE=es" starts Spanish, while "EN" is
// remembered as written and starts "de". The first language line settles it even when empty, so a
// later "fr" is not reached. A bad byte on a later line discards the good line before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastLanguage,
    ::testing::Values(
        LastLanguageCase{"no_file", std::nullopt, std::nullopt, "de"},
        LastLanguageCase{"english", "language=en\n", "en", "en"},
        LastLanguageCase{"comment_then_blanks", "# x\n  Language =  fr  \r\n", "fr", "fr"},
        LastLanguageCase{"upper_case_value", "language=EN\n", "EN", "de"},
        LastLanguageCase{"upper_case_key", "LANGUAGE=es", "es", "es"},
        LastLanguageCase{"empty_first_value_decides", "language=\nlanguage=fr\n", "", "de"},
        LastLanguageCase{"unknown_code", "language=it\n", "it", "de"},
        LastLanguageCase{"no_language_line", "theme=dark\n# language=en\n", std::nullopt, "de"},
        LastLanguageCase{"lone_cr_lines", "x=1\rlanguage=es\r", "es", "es"},
        LastLanguageCase{"not_utf8", "language=en\n\xFF\n", std::nullopt, "de"}),
    [](const ::testing::TestParamInfo<LastLanguageCase>& info) { return info.param.name; });

TEST(LastLanguage, SettingsFolderEntryThatIsNoFileGivesNothing)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("config.cfg"));
    EXPECT_EQ(_load_last_language(dir.path()), std::nullopt);
}

TEST(SaveLastLanguage, RewritesTheFileAsTheOneLanguageLine)
{
    TempDir dir;
    write_bytes(dir.file("config.cfg"), "# comment\nlanguage=de\ntheme=dark\n");
    _save_last_language(dir.path(), "fr");
    // The comment and the theme line are gone: saving replaces the file's content and does not
    // merge into it.
    EXPECT_EQ(read_bytes(dir.file("config.cfg")), "language=fr" + std::string(PLATFORM_NEWLINE));
    EXPECT_EQ(_load_last_language(dir.path()), "fr");
}

TEST(SaveLastLanguage, AFailedWriteIsIgnored)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("config.cfg"));
    // A folder with something in it cannot be removed or replaced as simply as an empty one, so
    // the write is bound to fail.
    write_bytes(dir.file("config.cfg") / "inside", "x");
    EXPECT_NO_THROW(_save_last_language(dir.path(), "en"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("config.cfg")));
    EXPECT_EQ(_load_last_language(dir.path()), std::nullopt);
}

TEST(LanguageCodes, MenuOrderAndExactMatch)
{
    EXPECT_EQ(language_index("de"), 0u);
    EXPECT_EQ(language_index("es"), 3u);
    // An unknown code gets index 0, the same as "de", so the index alone cannot tell whether a
    // code is known.
    EXPECT_EQ(language_index("EN"), 0u);
    EXPECT_TRUE(is_language_code("fr"));
    EXPECT_FALSE(is_language_code(" fr"));
    EXPECT_FALSE(is_language_code(""));
    EXPECT_EQ(language_file_name("es"), "es.cfg");
}

}  // namespace
}  // namespace velkin::batchframe
