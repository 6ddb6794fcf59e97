// SPDX-License-Identifier: MIT
// The recent shows list the three tools share: newest first, at most eight, each show once, a
// damaged file read as an empty list, names kept as bytes, and the folder open dialogs start in.
#include "temp_dir.h"
#include "userfiles/recent_shows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velkin::recent {
namespace {

namespace fs = std::filesystem;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

TEST(RecentShows, NewestFirstEachOnceAtMostEight)
{
    TempDir dir;
    const fs::path settings = dir.file("settings");  // made by the first change
    std::vector<fs::path> shows;
    for (int i = 1; i <= 10; ++i)
        shows.push_back(dir.file("show" + std::to_string(i) + ".json"));
    for (const fs::path& show : shows)
        remember_recent_show(settings, show);
    const std::vector<fs::path> expected(shows.rbegin(), shows.rbegin() + 8);
    EXPECT_EQ(read_recent_shows(settings), expected);

    // Opened again, a show moves to the top instead of standing twice; the way it was named does
    // not matter.
    const std::vector<fs::path> now =
        remember_recent_show(settings, dir.path() / "." / "sub" / ".." / "show5.json");
    EXPECT_EQ(now.front(), shows[4]);
    EXPECT_EQ(now.size(), 8u);
    EXPECT_EQ(std::count(now.begin(), now.end(), shows[4]), 1);
    EXPECT_EQ(read_recent_shows(settings), now);

    clear_recent_shows(settings);
    EXPECT_TRUE(read_recent_shows(settings).empty());
}

TEST(RecentShows, ADamagedOrForeignFileIsAnEmptyListAndIsReplacedOnTheNextOpen)
{
    const std::string damaged[] = {
        "",
        "{ \"version\": 1, \"shows\": [\"/a.json\"",
        "[\"/a.json\"]",
        R"({"version": 1, "shows": "/a.json"})",
        std::string("\xff\xfe{}", 4),
    };
    for (const std::string& content : damaged) {
        SCOPED_TRACE(content);
        TempDir dir;
        write_bytes(recent_file(dir.path()), content);
        EXPECT_TRUE(read_recent_shows(dir.path()).empty());
        EXPECT_TRUE(last_show_folder(dir.path()).empty());
        remember_recent_show(dir.path(), "/shows/gala.json");
        EXPECT_EQ(read_recent_shows(dir.path()), std::vector<fs::path>{"/shows/gala.json"});
    }
}

TEST(RecentShows, EntriesThatAreNoShowsAreDropped)
{
    const std::vector<fs::path> shows = parse_recent(R"({"version": 9, "shows": [
        "/a.json", 7, null, "relative.json", "", "/a.json", {"bytes": "2f62"}, {"bytes": "zz"},
        {"bytes": "2f6300"}, "/c.json"]})");
    EXPECT_EQ(shows, (std::vector<fs::path>{"/a.json", "/b", "/c.json"}));
}

TEST(RecentShows, NamesThatAreNoUtf8AreKeptAsBytes)
{
    TempDir dir;
    const fs::path odd = dir.path() / std::string("Gala \xe4 \xff.json");
    write_bytes(odd, "{}");
    remember_recent_show(dir.path(), odd);
    remember_recent_show(dir.path(), dir.file("plain.json"));
    EXPECT_EQ(read_recent_shows(dir.path()), (std::vector<fs::path>{dir.file("plain.json"), odd}));
    // The file stays valid UTF-8 JSON.
    const std::string text = read_bytes(recent_file(dir.path()));
    EXPECT_NE(text.find("\"bytes\""), std::string::npos) << text;
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    fs::remove(odd);  // the temporary folder's clean-up goes by text and would miss it
}

TEST(RecentShows, DialogsStartInTheFolderOfTheLastShowThatStillHasOne)
{
    TempDir dir;
    fs::create_directories(dir.file("kept"));
    fs::create_directories(dir.file("gone"));
    remember_recent_show(dir.path(), dir.file("kept") / "a.json");
    remember_recent_show(dir.path(), dir.file("gone") / "b.json");
    EXPECT_EQ(last_show_folder(dir.path()), dir.file("gone"));
    fs::remove(dir.file("gone"));
    // The show itself need not exist, only its folder.
    EXPECT_EQ(last_show_folder(dir.path()), dir.file("kept"));
}

TEST(RecentShows, AListThatCannotBeWrittenIsOnlyNotRemembered)
{
    TempDir dir;
    write_bytes(dir.file("plain"), "x");
    // The settings folder would be below a plain file.
    const std::vector<fs::path> shows =
        remember_recent_show(dir.file("plain") / "settings", "/a.json");
    EXPECT_EQ(shows, std::vector<fs::path>{"/a.json"});
    EXPECT_TRUE(read_recent_shows(dir.file("plain") / "settings").empty());
}

}  // namespace
}  // namespace velkin::recent
