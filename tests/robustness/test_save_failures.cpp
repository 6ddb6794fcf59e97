// SPDX-License-Identifier: MIT
// Saves that cannot lose data: every writer of show and settings files, under injected faults,
// keeps the previous file byte for byte, leaves no temporary file behind and says what went wrong.
#include "sandbox.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <QSaveFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::testing;

namespace {

// A show whose compact form is at least `bytes` long.
json::Value show_of_size(std::size_t bytes)
{
    std::string text = R"({"show":{"name":"Größe","patternCue":[)";
    for (int i = 0; text.size() < bytes; ++i) {
        if (i > 0)
            text += ',';
        text += R"({"name":"Cue )" + std::to_string(i) +
                R"(","duration":60,"params":{"patternId":"Beam","brightness":0.46}})";
    }
    text += "]}}";
    return json::parse(text);
}

const std::string ORIGINAL = R"({"show":{"name":"vorher","patternCue":[]}})";

struct Writer {
    const char* name;
    std::function<void(const fs::path&, const json::Value&)> write;
};

const Writer WRITERS[] = {
    {"write_json", [](const fs::path& p, const json::Value& d) { write_json(p, d); }},
    {"write_json_indented",
     [](const fs::path& p, const json::Value& d) { write_json_indented(p, d); }},
    {"write_file_atomically",
     [](const fs::path& p, const json::Value& d) { write_file_atomically(p, json::to_compact(d)); }},
};

// How the fault is put in place around the write.
enum class Run { here, child_with_size_limit, child_as_nobody };

struct FaultCase {
    const char* name;
    std::size_t document_bytes;
    Run run;
    std::uint64_t size_limit;  // for child_with_size_limit
    // Prepares the folder (holding show.json) and returns the path to write.
    std::function<fs::path(const fs::path& dir)> prepare;
    const char* reason;  // a phrase the failure's description must hold
};

// Writes the document in the way the case asks; returns {"threw" or "returned", description}.
std::vector<std::string> attempt(const FaultCase& c, const Writer& w, const fs::path& target,
                                 const json::Value& document)
{
    auto body = [&]() -> std::string {
        if (c.run == Run::child_with_size_limit)
            limit_file_size(c.size_limit);
        if (c.run == Run::child_as_nobody) {
            const std::string why = drop_to_nobody();
            if (!why.empty())
                return pack({"skip", why});
        }
        try {
            w.write(target, document);
        } catch (const std::exception& e) {
            return pack({"threw", e.what()});
        }
        return pack({"returned", ""});
    };
    if (c.run == Run::here)
        return unpack(body());
    const ChildOutcome outcome = run_in_child(body);
    if (!outcome.finished)
        return {"child failed", outcome.failure};
    return unpack(outcome.report);
}

}  // namespace

// Each case: the previous bytes survive, the folder holds exactly what it held before, and the
// failure comes back as an exception whose text says what was wrong.
TEST(SaveFailures, EveryWriterKeepsThePreviousFileUnderInjectedFaults)
{
    const FaultCase cases[] = {
        {"file size limit reached in the middle of a large document", 200 * 1024,
         Run::child_with_size_limit, 64 * 1024,
         [](const fs::path& dir) { return dir / "show.json"; }, "File too large"},
        {"file size limit hit by the final flush of a document under 16 KiB", 10 * 1024,
         Run::child_with_size_limit, 4096,
         [](const fs::path& dir) { return dir / "show.json"; }, "File too large"},
        {"folder not writable (uid 65534)", 10 * 1024, Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             ::chmod(dir.c_str(), 0555);
             ::chmod((dir / "show.json").c_str(), 0666);
             return dir / "show.json";
         },
         "Permission denied"},
        {"file not writable (uid 65534)", 10 * 1024, Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             ::chmod(dir.c_str(), 0777);
             ::chmod((dir / "show.json").c_str(), 0444);
             return dir / "show.json";
         },
         "not writable"},
        {"target is a folder", 1024, Run::here, 0,
         [](const fs::path& dir) {
             fs::create_directory(dir / "folder.json");
             return dir / "folder.json";
         },
         "folder"},
        {"parent folder missing", 1024, Run::here, 0,
         [](const fs::path& dir) { return dir / "gone" / "show.json"; },
         "No such file or directory"},
    };

    for (const Writer& w : WRITERS) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.name);
            TempDir temp;
            open_for_everyone(temp.path());
            const fs::path dir = temp.file("shows");
            fs::create_directory(dir);
            const WritableAgain unlock_afterwards(dir);
            write_bytes(dir / "show.json", ORIGINAL);
            const fs::path target = c.prepare(dir);
            const std::vector<std::string> before = names_in(dir);
            const json::Value document = show_of_size(c.document_bytes);

            const std::vector<std::string> result = attempt(c, w, target, document);
            ASSERT_EQ(result.size(), 2u);
            if (result[0] == "skip") {
                std::cout << "skipped (" << c.name << "): " << result[1] << '\n';
                continue;
            }
            EXPECT_EQ(result[0], "threw") << result[1];
            EXPECT_NE(result[1].find(c.reason), std::string::npos) << result[1];
            EXPECT_NE(result[1].find(target.filename().string()), std::string::npos) << result[1];
            EXPECT_TRUE(holds_bytes(dir / "show.json", ORIGINAL));
            EXPECT_EQ(names_in(dir), before);
        }
    }
}

// A full disk: a 64 KiB tmpfs of this process's own, filled until only a little room is left.
// Both a large document (fails part-way) and one under 16 KiB (fails on its only, final chunk).
TEST(SaveFailures, AFullDiskKeepsThePreviousFile)
{
    struct Row {
        const char* name;
        std::size_t document_bytes;
        std::uint64_t room;
    };
    const Row rows[] = {
        {"large document", 40 * 1024, 8 * 1024},
        {"document under 16 KiB", 12 * 1024, 4 * 1024},
    };
    for (const Writer& w : WRITERS) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(w.name) + ": " + r.name);
            TempDir temp;
            const fs::path dir = temp.file("disk");
            fs::create_directory(dir);
            PrivateMount disk(dir, 64 * 1024);
            if (!disk.mounted())
                GTEST_SKIP() << "no tmpfs here: " << disk.why_not();
            write_bytes(dir / "show.json", ORIGINAL);
            fill_until_free(dir / "filler", r.room);
            const std::vector<std::string> before = names_in(dir);

            try {
                w.write(dir / "show.json", show_of_size(r.document_bytes));
                ADD_FAILURE() << "the write reported success";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
                    << e.what();
            }
            EXPECT_TRUE(holds_bytes(dir / "show.json", ORIGINAL));
            EXPECT_EQ(names_in(dir), before);
        }
    }
}

TEST(SaveFailures, AReadOnlyFileSystemKeepsThePreviousFile)
{
    TempDir temp;
    const fs::path dir = temp.file("ro");
    fs::create_directory(dir);
    PrivateMount mount(dir, 64 * 1024);
    if (!mount.mounted())
        GTEST_SKIP() << "no tmpfs here: " << mount.why_not();
    write_bytes(dir / "show.json", ORIGINAL);
    ASSERT_TRUE(mount.make_read_only()) << mount.why_not();
    for (const Writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        try {
            w.write(dir / "show.json", show_of_size(1024));
            ADD_FAILURE() << "the write reported success";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("show.json"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(holds_bytes(dir / "show.json", ORIGINAL));
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"show.json"});
    }
}

// The trap the writers guard against: QSaveFile of Qt 6.4, used the plain way, reports success
// from commit() when the final flush of its buffer fails, and replaces the file with a cut-off
// one. Under the very same limit the show file writer refuses and keeps the file.
TEST(SaveFailures, TheFailedFinalFlushThatQSaveFileMissesIsCaught)
{
    TempDir temp;
    const fs::path plain = temp.file("plain.json");
    const fs::path guarded = temp.file("guarded.json");
    write_bytes(plain, ORIGINAL);
    write_bytes(guarded, ORIGINAL);
    const json::Value document = show_of_size(10 * 1024);
    const std::string text = json::to_compact(document);
    ASSERT_LT(text.size(), 16u * 1024);

    const ChildOutcome outcome = run_in_child([&] {
        limit_file_size(4096);
        QSaveFile file(QString::fromStdString(plain.string()));
        bool committed = false;
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.data(), static_cast<qint64>(text.size()));
            committed = file.commit();
        }
        std::string guarded_result = "returned";
        try {
            write_json(guarded, document);
        } catch (const std::exception& e) {
            guarded_result = std::string("threw: ") + e.what();
        }
        return pack({committed ? "committed" : "refused", guarded_result});
    });
    ASSERT_TRUE(outcome.finished) << outcome.failure;
    const std::vector<std::string> result = unpack(outcome.report);
    ASSERT_EQ(result.size(), 2u);

    // The fault is real: the plain use either noticed it or lost data.
    const std::string plain_after = read_bytes(plain);
    if (result[0] == "committed") {
        EXPECT_NE(plain_after, text) << "the file size limit did not bite";
        std::cout << "QSaveFile committed a file cut to " << plain_after.size() << " of "
                  << text.size() << " bytes\n";
    }
    EXPECT_EQ(result[1].rfind("threw: ", 0), 0u) << result[1];
    EXPECT_NE(result[1].find("File too large"), std::string::npos) << result[1];
    EXPECT_TRUE(holds_bytes(guarded, ORIGINAL));
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"guarded.json", "plain.json"}));
}
