// SPDX-License-Identifier: MIT
#include "cues/user_text.h"
#include "showfile/file_snapshot.h"
#include "showfile/io_steps.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "temp_dir.h"
#include "time_point.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using velkin::content_hash;
using velkin::ContentHasher;
using velkin::disk_state;
using velkin::DiskState;
using velkin::FileSnapshot;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::time_point_of;
using velkin::testing::write_bytes;

namespace {

// Letters repeat with a period of 26 (a, h, o, v, c, ...), since 7 and 26 share no factor. The
// text is the same on each run and holds no quote or backslash, so json_of_size can wrap it
// without escapes.
std::string bytes_of_length(std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char>('a' + (i * 7) % 26);
    return text;
}

// A show file's text of exactly `size` bytes (at least 4).
std::string json_of_size(std::size_t size)
{
    // Two brackets and two quotes take four bytes: size 7 gives three letters, ["aho"]. A size
    // below 4 would wrap the unsigned subtraction to a huge length.
    return "[\"" + bytes_of_length(size - 4) + "\"]";
}

// Sets the file's modification time to the one it had when `st` was taken.
void restore_mtime(const fs::path& path, const struct stat& st)
{
    // utimensat wants the access time first and the modification time second. The status change
    // time cannot be set this way and moves to now, so a restored file still differs from its old
    // state there.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(ContentHash, PiecesGiveTheSameValueAsTheWhole)
{
    // Lengths and splits lie just below, on and just above 32 and 64. Length 33 split at 31, for
    // example, feeds 31 bytes and then 2, so the second piece crosses offset 32.
    for (std::size_t length : {0u, 1u, 7u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 127u, 1000u}) {
        const std::string text = bytes_of_length(length);
        for (std::size_t split : {0u, 1u, 5u, 31u, 32u, 40u, 64u, 97u, 999u}) {
            // substr throws when it starts beyond the end. A split equal to the length is still
            // allowed and makes the second piece empty, as split 0 does with the first.
            if (split > length)
                continue;
            SCOPED_TRACE(std::to_string(length) + "/" + std::to_string(split));
            ContentHasher pieces;
            pieces.update(std::string_view(text).substr(0, split));
            pieces.update(std::string_view(text).substr(split));
            EXPECT_EQ(pieces.digest(), content_hash(text));
        }
    }
}

TEST(ContentHash, OneChangedByteAnywhereChangesTheHash)
{
    const std::string text = bytes_of_length(200);
    const std::uint64_t original = content_hash(text);
    // With 200 bytes, 192 is the first byte after six whole runs of 32 and 199 the very last, so a
    // tail that is left out of the hash would be noticed. Flipping the lowest bit makes sure the
    // byte differs.
    for (std::size_t at : {0u, 7u, 31u, 32u, 100u, 192u, 199u}) {
        SCOPED_TRACE(at);
        std::string changed = text;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(content_hash(changed), original);
    }
    // Appending a char keeps the NUL as a real byte, so this hashes 201 bytes against 200.
    EXPECT_NE(content_hash(text + '\0'), original);  // the length counts
}

// Every case on a file of one read and on one of several.
TEST(DiskState, TellsEachKindOfChangeFromAnUnchangedFile)
{
    // Each change gets the path, the stat taken before it and the original text, which is enough
    // to put the time stamp or the bytes back.
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const struct stat&, const std::string&)> change;
        DiskState expected;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&, const struct stat&, const std::string&) {},
         DiskState::unchanged},
        {"grown",
         [](const fs::path& p, const struct stat&, const std::string& text) {
             write_bytes(p, text + " ");
         },
         DiskState::changed},
        // Same size, same time stamp: only the bytes tell.
        {"same size and time",
         [](const fs::path& p, const struct stat& st, const std::string& text) {
             std::string edited = text;
             // In the 7-byte file this is index 3, the quote after the a, which turns into #. The
             // file is then no JSON any more, and the answer must still be changed rather than an
             // error.
             edited[edited.size() / 2] = static_cast<char>(edited[edited.size() / 2] ^ 1);
             write_bytes(p, edited);
             // Only after the write, because writing sets a new modification time.
             restore_mtime(p, st);
         },
         DiskState::changed},
        // The same bytes are the same show, whatever the time stamps say.
        {"only the time stamp",
         [](const fs::path& p, const struct stat&, const std::string&) {
             // UTIME_OMIT leaves the access time alone; the modification time becomes 1000 seconds
             // after the epoch.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         },
         DiskState::unchanged},
        {"the same bytes written again",
         [](const fs::path& p, const struct stat&, const std::string& text) { write_bytes(p, text); },
         DiskState::unchanged},
        {"changed and changed back",
         [](const fs::path& p, const struct stat&, const std::string& text) {
             write_bytes(p, text + "  ");
             write_bytes(p, text);
         },
         DiskState::unchanged},
        {"replaced by a FIFO",
         [](const fs::path& p, const struct stat&, const std::string&) {
             // mkfifo fails on a name that exists, so the file goes first. No writer ever opens
             // this FIFO: a plain blocking open for reading would hang the test instead of failing
             // it.
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         },
         DiskState::not_regular_file},
        // Saved by another program the atomic way, with the same bytes and time.
        {"replaced by an equal file",
         [](const fs::path& p, const struct stat& st, const std::string& text) {
             // Both files exist until the rename, so the new one is sure to have another inode.
             // The equal bytes must outweigh that, and the snapshot handed back must carry the new
             // inode.
             const fs::path other = p.string() + ".new";
             write_bytes(other, text);
             restore_mtime(other, st);
             fs::rename(other, p);
         },
         DiskState::unchanged},
        {"deleted", [](const fs::path& p, const struct stat&, const std::string&) { fs::remove(p); },
         DiskState::unreadable},
        {"replaced by a folder",
         [](const fs::path& p, const struct stat&, const std::string&) {
             // A directory cannot be created over an existing file. Unlike the FIFO, a folder is
             // expected to be reported as unreadable, not as not_regular_file.
             fs::remove(p);
             fs::create_directory(p);
         },
         DiskState::unreadable},
    };
    // 7 bytes and 3 MiB (3145728 bytes). Both texts are valid JSON, as the file is loaded before
    // it is changed.
    for (const std::size_t size : {std::size_t{7}, std::size_t{3} << 20}) {
        const std::string text = size == 7 ? "{\"a\":1}" : json_of_size(size);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            // A new folder for each case, because the changes delete the file or put something
            // else in its place.
            TempDir dir;
            const fs::path path = dir.file("show.json");
            write_bytes(path, text);
            const velkin::LoadedJson loaded = velkin::read_json_with_snapshot(path);
            ASSERT_TRUE(loaded.snapshot.valid);
            EXPECT_EQ(loaded.snapshot.size, size);
            // The snapshot's hash is that of the bytes on disk, not of the parsed value written
            // out again.
            EXPECT_EQ(loaded.snapshot.hash, content_hash(text));
            // Taken between the load and the change, so that restore_mtime brings back the very
            // time the snapshot saw.
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            c.change(path, st, text);
            std::string why;
            FileSnapshot current;
            EXPECT_EQ(disk_state(path, loaded.snapshot, &why, &current), c.expected);
            const bool readable = c.expected == DiskState::unchanged || c.expected == DiskState::changed;
            // A reason is given exactly when the bytes could not be compared: for unreadable and
            // not_regular_file. A changed file is a normal answer and leaves the text empty.
            EXPECT_EQ(why.empty(), readable) << why;
            if (c.expected == DiskState::unchanged) {
                // What to remember from now on: the file as it is, with the same bytes.
                struct stat now {};
                ASSERT_EQ(::stat(path.c_str(), &now), 0);
                EXPECT_TRUE(current.valid);
                EXPECT_EQ(current.hash, loaded.snapshot.hash);
                EXPECT_EQ(current.inode, static_cast<std::uint64_t>(now.st_ino));
                // Whole seconds times 10^9 plus the rest: the case that sets 1000 seconds gives
                // 1000000000000. The cast comes first so that the product is computed in 64 bits.
                EXPECT_EQ(current.mtime_ns,
                          static_cast<std::int64_t>(now.st_mtim.tv_sec) * 1'000'000'000 +
                              now.st_mtim.tv_nsec);
                // The snapshot handed back must serve as the next baseline without loading the
                // file again.
                EXPECT_EQ(disk_state(path, current), DiskState::unchanged);
            }
        }
    }
}

// Another program at work on a big show while it is hashed: cut short or grown.
TEST(DiskState, AChangeWhileTheBytesAreHashedCountsAsChanged)
{
    struct Case {
        const char* name;
        void (*change)(const fs::path&);
    };
    // Static, so that the hook below can use both without capturing anything.
    static fs::path changing;
    static void (*change_now)(const fs::path&) = nullptr;
    // The file starts at 3 MiB. Truncating to a greater length extends it with zero bytes, here to
    // 5 MiB.
    const Case cases[] = {
        {"cut short", [](const fs::path& p) { ASSERT_EQ(::truncate(p.c_str(), 4096), 0); }},
        {"cut to nothing", [](const fs::path& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }},
        {"grown", [](const fs::path& p) { ASSERT_EQ(::truncate(p.c_str(), 5 << 20), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        changing = dir.file("show.json");
        write_bytes(changing, json_of_size(3 << 20));
        const velkin::LoadedJson loaded = velkin::read_json_with_snapshot(changing);
        // Armed after the load, so the snapshot describes the undisturbed file and the change
        // falls into the hashing done by disk_state.
        change_now = c.change;
        velkin::set_io_step_hook([](std::string_view step) {
            if (step == "snapshot_hash_read" && change_now != nullptr) {
                change_now(changing);
                // One change per case, however many reads follow. The cleared pointer is also the
                // proof, checked below, that the step was reached at all.
                change_now = nullptr;
            }
        });
        const DiskState state = disk_state(changing, loaded.snapshot);
        // The hook outlives this call, so it is taken out before anything else can trigger it.
        velkin::set_io_step_hook(nullptr);
        EXPECT_EQ(change_now, nullptr) << "the bytes were not read";
        EXPECT_EQ(state, DiskState::changed);
    }
}

TEST(DiskState, AWriteGivesTheSnapshotALoadWouldTake)
{
    TempDir dir;
    const fs::path path = dir.file("show.json");
    write_bytes(path, "{\"a\":1}");
    const velkin::json::Value document = velkin::read_json(path);
    // The in-place write of a show with two names (after its backup), and the two plain writers.
    const auto in_place = [&](const fs::path& p, const velkin::json::Value& d) {
        // With a second hard link, replacing the file by a rename would leave the other name on
        // the old bytes. Writing in place keeps both names on one file, which the in_place check
        // below confirms.
        fs::create_hard_link(p, dir.file("other name.json"));
        velkin::SavePlan plan;
        plan.path = p;
        plan.backup = true;
        plan.backup_time = time_point_of(QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)));
        plan.content = velkin::SaveContent::document(d, velkin::json::Form::compact);
        const velkin::SaveOutcome outcome = velkin::save_show(plan);
        EXPECT_TRUE(outcome.in_place);
        return outcome.written;
    };
    using Writer = std::function<FileSnapshot(const fs::path&, const velkin::json::Value&)>;
    // Each writer returns a snapshot of what it wrote, and loading the file straight afterwards
    // must give the same fields. Only the first writer makes the second name; for the others the
    // removal at the end finds nothing, which fs::remove reports without throwing.
    for (const Writer& write :
         {Writer(in_place), Writer(&velkin::write_json), Writer(&velkin::write_json_indented)}) {
        const FileSnapshot written = write(path, document);
        const FileSnapshot loaded = velkin::read_json_with_snapshot(path).snapshot;
        EXPECT_TRUE(written.valid);
        EXPECT_EQ(written.size, loaded.size);
        EXPECT_EQ(written.mtime_ns, loaded.mtime_ns);
        EXPECT_EQ(written.ctime_ns, loaded.ctime_ns);
        EXPECT_EQ(written.hash, loaded.hash);
        EXPECT_EQ(written.inode, loaded.inode);
        EXPECT_EQ(disk_state(path, written), DiskState::unchanged);
        // Removing a name is a change of the file's status: only after the comparison.
        fs::remove(dir.file("other name.json"));
    }
}

TEST(SameFile, ComparesFilesNotNames)
{
    TempDir dir;
    write_bytes(dir.file("a.json"), "1");
    write_bytes(dir.file("b.json"), "1");
    fs::create_hard_link(dir.file("a.json"), dir.file("link.json"));
    fs::create_symlink(dir.file("a.json"), dir.file("sym.json"));
    // The folder has to exist, or the path through sub/.. could not be resolved.
    fs::create_directory(dir.file("sub"));
    EXPECT_TRUE(velkin::same_file(dir.file("a.json"), dir.path() / "sub" / ".." / "a.json"));
    EXPECT_TRUE(velkin::same_file(dir.file("a.json"), dir.file("link.json")));
    EXPECT_TRUE(velkin::same_file(dir.file("a.json"), dir.file("sym.json")));
    // Equal bytes do not make two files the same one.
    EXPECT_FALSE(velkin::same_file(dir.file("a.json"), dir.file("b.json")));
    EXPECT_FALSE(velkin::same_file(dir.file("a.json"), dir.file("missing.json")));
    // Even the identical path does not count when there is no file behind it.
    EXPECT_FALSE(velkin::same_file(dir.file("missing.json"), dir.file("missing.json")));
}

TEST(TrimSpace, TrimsUnicodeWhiteSpaceAndKeepsEverythingElse)
{
    // The input is UTF-8, where U+00A0 is C2 A0 and U+3000 is E3 80 80. A lone A0 or C2, or E3 80
    // without its last byte, is therefore no white space and must survive at either end.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {" \t\r\n\f\v", ""},
        {"\u00a0\u3000", ""},                       // no-break and ideographic space only
        {"\u2003fade\u202f\u205f", "fade"},         // em space, narrow no-break, math space
        {"\u0085x\u2028\u2029", "x"},               // next line, line and paragraph separators
        {"  a \u00a0 b  ", "a \u00a0 b"},           // inside stays
        {"\u200bzero", "\u200bzero"},               // zero-width space is no white space
        {"B\u00fchne\u3000", "B\u00fchne"},
        {"\xa0x\xc2", "\xa0x\xc2"},                 // stray bytes are text
        {"\xe3\x80", "\xe3\x80"},                   // cut-off ideographic space is text
        {"x\xe3\x80\x80\xe3\x80\x80", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(velkin::trim_space(c.in), c.out);
    }
}
