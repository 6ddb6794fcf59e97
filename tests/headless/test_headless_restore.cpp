// SPDX-License-Identifier: MIT
// blockstamp --restore run as a child process without a display: the backup's bytes over its
// show after a whole backup of the show as it was, the dry run, and the usage errors, which
// write nothing.
#include "temp_dir.h"
#include "userfiles/qt_paths.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Laid out with line breaks and spaces, unlike APPLIED, and different from it only in the speed of
// the first cue. A restore that parsed the backup and wrote it out again in another layout would
// fail the byte comparison.
const std::string ORIGINAL =
    "{\"cues\": [\n  {\"params\": {\"speed\": 0.1}},\n  {\"name\": \"B\"}\n]}\n";
// Compact and without a final line break. The second cue is equal in both texts, so a comparison
// of the two counts two cues and one change.
const std::string APPLIED = "{\"cues\":[{\"params\":{\"speed\":0.2}},{\"name\":\"B\"}]}";

struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Returns the outcome without judging the exit status, because the usage error cases expect a
// failure. Only a program that does not start or finish is recorded as a failure here.
ChildRun run_blockstamp(const QStringList& arguments)
{
    // Built up from nothing, so neither a display nor a home folder of the test's own environment
    // gets through.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        if (inherited.contains(key))
            environment.insert(key, inherited.value(key));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(to_qstring(fs::path(VELKIN_RUNTIME_DIR) / "blockstamp"), arguments);
    ChildRun result;
    // On a failed wait the status stays -1, which none of the tests expects.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        ADD_FAILURE() << "blockstamp did not run";
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

// Pairs each file's name with its bytes. Being a set, it compares equal whatever order the folder
// is read in, and it shows a file added, removed or changed.
std::set<std::pair<fs::path, std::string>> files_in(const fs::path& dir)
{
    std::set<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files.emplace(entry.path().filename(), read_bytes(entry.path()));
    return files;
}

// The show as an apply left it, and the apply's backup beside it.
struct Shows {
    // Must stay the first member: members are set up in the order of declaration, and both paths
    // below are taken from the folder.
    TempDir dir;
    // The space checks that the program derives the whole file name, and the calls pass it without
    // any quoting.
    fs::path show = dir.file("club night.json");
    // The show's full name, ".bak." and a stamp. The command names only the backup, so the show
    // has to be found from this name.
    fs::path backup = dir.file("club night.json.bak.20260314-150926");

    Shows()
    {
        write_bytes(show, APPLIED);
        write_bytes(backup, ORIGINAL);
    }
};

// Follows the three files that must exist afterwards: the show with the backup's bytes, the named
// backup as it was, and a new backup of the show as it stood just before.
TEST(HeadlessRestore, PutsTheBackupsBytesBackAfterAWholeBackupOfTheShow)
{
    Shows shows;
    // Narrower than the permissions a new file usually gets, so the check below notices a show
    // that was replaced without taking over its permissions.
    fs::permissions(shows.show, fs::perms::owner_read | fs::perms::owner_write);
    const ChildRun result = run_blockstamp({"--restore", to_qstring(shows.backup)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_bytes(shows.show), ORIGINAL);
    // The restored backup is copied from and not used up.
    EXPECT_EQ(read_bytes(shows.backup), ORIGINAL);
    EXPECT_EQ(fs::status(shows.show).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The show as it was is a third file, whole.
    fs::path made;
    // Finds the new backup as the file that is neither of the two known ones, since its stamp
    // depends on when the test runs.
    for (const auto& entry : fs::directory_iterator(shows.dir.path()))
        if (entry.path() != shows.show && entry.path() != shows.backup)
            made = entry.path();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(read_bytes(made), APPLIED);
    EXPECT_TRUE(made.filename().string().starts_with("club night.json.bak."));
    // One cue differs from the show it replaced.
    EXPECT_EQ(result.out, "ok\tcues=2\tselected=2\tchanged=1\ttype_changes=0\tskipped=0\tbackup=" +
                              made.string() + "\toutput=" + shows.show.string() +
                              "\tshow=" + shows.show.string() + "\n");
}

// Runs the dry run in both report forms and compares the folder once at the end, so a write by
// either run would show.
TEST(HeadlessRestore, ADryRunTellsWhatWouldHappenAndWritesNothing)
{
    Shows shows;
    const auto before = files_in(shows.dir.path());
    const ChildRun plain = run_blockstamp({"--restore", to_qstring(shows.backup), "--dry-run"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    // The counts are those of a real restore, while backup and output hold a dash because no file
    // was made.
    EXPECT_EQ(plain.out, "dry-run\tcues=2\tselected=2\tchanged=1\ttype_changes=0\tskipped=0"
                         "\tbackup=-\toutput=-\tshow=" + shows.show.string() + "\n");
    // The options stand in another order here, so --restore has to take the path after it wherever
    // it is placed.
    const ChildRun json =
        run_blockstamp({"--dry-run", "--json", "--restore", to_qstring(shows.backup)});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"changed\":1"), std::string::npos) << json.out;
    EXPECT_EQ(files_in(shows.dir.path()), before);
}

// Each case must end with status 2, nothing on standard output, a message that names the reason,
// and a folder that is unchanged.
TEST(HeadlessRestore, UsageErrorsWriteNothing)
{
    struct Case {
        const char* name;
        // A function, because the paths exist only once the case's own folder does, and because
        // one case removes the show before the program runs.
        std::function<QStringList(const Shows&)> arguments;
        const char* said;  // part of the message on standard error
    };
    // The fourth case uses a stamp with a further "-2". It gets past the check of the name, since
    // the complaint is about the absent file and not about how it is named.
    const Case cases[] = {
        {"not named like a backup",
         [](const Shows& s) { return QStringList{"--restore", to_qstring(s.show)}; },
         "backup file named"},
        {"a stamp cut short",
         [](const Shows& s) {
             return QStringList{"--restore", to_qstring(s.show) + ".bak.20260314-1509"};
         },
         "backup file named"},
        {"the show is missing",
         [](const Shows& s) {
             fs::remove(s.show);
             return QStringList{"--restore", to_qstring(s.backup)};
         },
         "does not exist"},
        {"the backup is missing",
         [](const Shows& s) {
             return QStringList{"--restore", to_qstring(s.show) + ".bak.20260314-150926-2"};
         },
         "does not exist"},
        {"with a show",
         [](const Shows& s) {
             return QStringList{"--restore", to_qstring(s.backup), to_qstring(s.show)};
         },
         "takes no show"},
        {"with another option",
         [](const Shows& s) {
             return QStringList{"--restore", to_qstring(s.backup), "--group", "1"};
         },
         "--group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the show removed by one case is there again for the next.
        Shows shows;
        // Must come before the snapshot below: building the arguments may delete the show, and
        // that deletion would otherwise look like something the program did.
        const QStringList arguments = c.arguments(shows);
        const auto before = files_in(shows.dir.path());
        const ChildRun result = run_blockstamp(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(files_in(shows.dir.path()), before);
    }
}

}  // namespace
}  // namespace velkin
