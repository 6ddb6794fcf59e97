// SPDX-License-Identifier: MIT
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;
using velkin::FileError;
using velkin::read_json;
using velkin::write_json;
using velkin::write_json_indented;
using velkin::json::parse;
using velkin::json::ParseError;
using velkin::json::WriteError;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

namespace {

// Exercises reading and writing show files on a real file system: each test prepares bytes in its
// own temporary folder, calls the JSON file functions, and then checks the bytes, the folder or
// the error that results. Counting the folder's entries is how the failed-write test notices a
// leftover file, since a stray one would raise the number.
std::size_t entries_in(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(ShowFile, ReadsAndWritesBothForms)
{
    TempDir dir;
    write_bytes(dir.file("in.json"), "{\"name\": \"Bühne\",\n \"v\": [1, 0.50]}\n");
    const auto doc = read_json(dir.file("in.json"));
    write_json(dir.file("out.json"), doc);
    // The number is written in its short form, 0.50 becoming 0.5, while "ü" stays plain UTF-8
    // instead of turning into an escape. Neither form ends with a newline, although the input did.
    EXPECT_EQ(read_bytes(dir.file("out.json")), R"({"name":"Bühne","v":[1,0.5]})");
    write_json_indented(dir.file("out2.json"), doc);
    EXPECT_EQ(read_bytes(dir.file("out2.json")),
              "{\n  \"name\": \"Bühne\",\n  \"v\": [\n    1,\n    0.5\n  ]\n}");
}

TEST(ShowFile, ReadFailuresNameTheFileAndWhatWasWrong)
{
    TempDir dir;
    write_bytes(dir.file("empty.json"), "");
    write_bytes(dir.file("bom.json"), "\xEF\xBB\xBF{}");
    write_bytes(dir.file("latin1.json"), "{\"name\": \"B\xFChne\"}");
    write_bytes(dir.file("broken.json"), "{\n  \"a\": 1,\n  \"b\": ]\n}");
    struct Row {
        const char* file;
        const char* phrase;
    };
    const Row rows[] = {
        {"missing.json", "missing.json"},
        {"empty.json", "empty"},
        {"bom.json", "byte-order mark"},
        {"latin1.json", "not valid UTF-8"},
        {"broken.json", "line 3, column 8"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        try {
            read_json(dir.file(r.file));
            ADD_FAILURE() << "read succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.phrase), std::string::npos) << e.what();
        }
    }
    // A folder exists but has no bytes to read as a file, so it has to end in the same error type
    // as other file trouble.
    EXPECT_THROW(read_json(dir.path()), FileError);
}

TEST(ShowFile, AFailedWriteLeavesThePreviousFileAndNoStrayFile)
{
    TempDir dir;
    const fs::path show = dir.file("show.json");
    write_bytes(show, "{\"old\":true}");
    // A lone surrogate can be parsed but has no UTF-8 form, so the failure comes while the text is
    // being produced, hence WriteError and not FileError.
    const auto unwritable = parse(R"({"name":"\ud800"})");
    EXPECT_THROW(write_json(show, unwritable), WriteError);
    EXPECT_THROW(write_json_indented(show, unwritable), WriteError);
    EXPECT_EQ(read_bytes(show), "{\"old\":true}");
    // One entry is show.json itself; a temporary file left by either failed write would make it
    // two.
    EXPECT_EQ(entries_in(dir.path()), 1u);

    EXPECT_THROW(write_json(dir.file("missing-folder") / "x.json", parse("{}")), FileError);
    fs::create_directory(dir.file("folder.json"));
    EXPECT_THROW(write_json(dir.file("folder.json"), parse("{}")), FileError);
    EXPECT_TRUE(fs::is_directory(dir.file("folder.json")));
    // show.json and folder.json: the write into the missing folder must not have created that
    // folder.
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST(ShowFile, SavingKeepsTheModeAndWritesThroughASymlink)
{
    TempDir dir;
    const fs::path target = dir.file("real.json");
    write_bytes(target, "{}");
    ::chmod(target.c_str(), 0640);
    const fs::path link = dir.file("link.json");
    fs::create_symlink(target, link);

    // Saving by renaming a new file over the given path would turn the link into a plain file, and
    // a new file would not have the mode 0640 by itself. The checks below cover both.
    write_json(link, parse(R"({"saved":1})"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_bytes(target), R"({"saved":1})");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ShowFile, LargeFilesReportTheSamePlaceOfAnErrorAsSmallOnes)
{
    // Reading a file hands memory back as it goes; the line and column of a late error must not
    // suffer from it, in indented (many lines, CR LF) and compact (one line, non-ASCII) files.
    std::string indented = "{\r\n  \"cues\": [";
    std::string compact = "{\"cues\":[";
    for (int i = 0; i < 700000; ++i) {
        indented += (i ? ",\r\n    " : "\r\n    ") + std::string("{\"name\": \"Übergang ") +
                    std::to_string(i) + "\", \"speed\": 0.5}";
        compact += (i ? "," : "") + std::string("{\"name\":\"Übergang\",\"speed\":0.5}");
    }
    // Parsing the text from memory supplies the expected place, and reading the same text from
    // disk has to report it too. The bracket after "broken" stands where a value is due, behind
    // 700,000 good cues.
    for (std::string* text : {&indented, &compact}) {
        *text += ", {\"broken\": ]}]}";
        TempDir dir;
        write_bytes(dir.file("big.json"), *text);
        std::size_t line = 0, column = 0;
        try {
            parse(*text);
        } catch (const ParseError& e) {
            line = e.line();
            column = e.column();
        }
        // Column 0 would mean that parsing from memory did not throw, and the comparison below
        // would then have no reference.
        ASSERT_GT(column, 0u);
        try {
            read_json(dir.file("big.json"));
            ADD_FAILURE() << "read succeeded";
        } catch (const ParseError& e) {
            EXPECT_EQ(e.line(), line);
            EXPECT_EQ(e.column(), column);
        }
    }
}

TEST(ShowFile, AReadReportsTheBytesReadOfTheFilesSize)
{
    // Several of the pieces a read takes at a time.
    std::string text = "{\"cues\": [";
    // Comes to about 909,000 bytes, at some 23 bytes a cue.
    for (int i = 0; i < 40000; ++i)
        text += (i ? ", " : "") + std::string("{\"name\": \"Cue ") + std::to_string(i) + "\"}";
    text += "]}";
    TempDir dir;
    write_bytes(dir.file("show.json"), text);
    velkin::ByteProgress progress;
    const velkin::LoadedJson loaded = velkin::read_json_with_snapshot(dir.file("show.json"), &progress);
    EXPECT_EQ(progress.total, text.size());
    EXPECT_EQ(progress.done, text.size());
    EXPECT_TRUE(loaded.document.is_object());

    // An empty file has nothing to measure.
    write_bytes(dir.file("empty.json"), "");
    velkin::ByteProgress none;
    // Unlike read_json, which refuses an empty file, the plain byte read returns an empty string,
    // and the progress stays at zero of zero.
    EXPECT_EQ(velkin::read_file_bytes(dir.file("empty.json"), nullptr, &none), "");
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(none.done, 0u);
}
