// SPDX-License-Identifier: MIT
// The installed layout, as a package puts it on a system: `cmake --install` of this build into a
// temporary prefix, then each installed program started from <prefix>/bin, offscreen, with a
// fresh home folder and a show file on its command line, as a file manager's "Open with" starts
// it.
//
// What proves that a program found its data: the kernel reports (inotify) every file opened in
// <prefix>/share/velkin-tools while the program starts, so the test sees the program read its
// language files (and blockstamp its pattern catalogue) from there, and read the show file named
// on its command line; nothing in the programs knows about the test. The programs must still run
// after two seconds (no crash, no early exit).
#include "temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

const char* const SHOW = R"({"show": {"name": "Gala", "ID": "A1", "patternCue": [
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2},
   "params": {"brightness": 0.5}}
]}})";

QString qpath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Files opened below watched folders, as the kernel reports them.
class OpenedFiles {
public:
    OpenedFiles() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenedFiles()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;

    bool watch(const fs::path& dir)
    {
        const int wd = inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
        if (wd < 0)
            return false;
        dirs_[wd] = dir;
        return true;
    }

    // Reads what has arrived; returns the paths opened so far.
    const std::set<fs::path>& poll()
    {
        alignas(inotify_event) std::array<char, 16384> buffer{};
        for (;;) {
            const ssize_t got = read(fd_, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0)
                    opened_.insert(dirs_[event->wd] / event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opened_;
    }

private:
    int fd_;
    std::map<int, fs::path> dirs_;
    std::set<fs::path> opened_;
};

class InstalledLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix_ = new TempDir;
        QProcess install;
        install.start(QStringLiteral(VELKIN_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(VELKIN_BUILD_DIR),
                       QStringLiteral("--prefix"), qpath(prefix_->path())});
        install.waitForFinished(120000);
        install_output_ = new std::string(install.readAll().toStdString());
        installed_ = install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    }
    static void TearDownTestSuite()
    {
        delete prefix_;
        delete install_output_;
    }

    void SetUp() override { ASSERT_TRUE(installed_) << *install_output_; }

    static fs::path prefix() { return prefix_->path(); }
    static fs::path data_dir() { return prefix() / "share" / "velkin-tools"; }

    // Starts the installed program with a show file, waits until it has opened every expected
    // file (or gives up), and checks that it is still running after at least two seconds.
    void run_installed(const char* program, const std::vector<fs::path>& expected_data)
    {
        SCOPED_TRACE(program);
        const fs::path executable = prefix() / "bin" / program;
        ASSERT_TRUE(fs::exists(executable));

        TempDir home;
        TempDir shows;
        write_bytes(shows.file("gala.json"), SHOW);
        OpenedFiles opened;
        ASSERT_TRUE(opened.watch(data_dir()));
        ASSERT_TRUE(opened.watch(data_dir() / "lang"));
        ASSERT_TRUE(opened.watch(shows.path()));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), qpath(home.path()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), qpath(home.path() / ".config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), qpath(home.path()));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(qpath(home.path()));
        // The show file's path is absolute, as a file manager passes it.
        process.start(qpath(executable), {qpath(shows.file("gala.json"))});
        ASSERT_TRUE(process.waitForStarted(10000));
        const auto started = std::chrono::steady_clock::now();

        std::vector<fs::path> wanted = expected_data;
        wanted.push_back(shows.file("gala.json"));
        const auto all_opened = [&] {
            const std::set<fs::path>& seen = opened.poll();
            for (const fs::path& path : wanted)
                if (seen.count(path) == 0)
                    return false;
            return true;
        };
        // Generous for sanitizer builds on a busy machine; a normal start takes well under one.
        while (!all_opened() && std::chrono::steady_clock::now() - started < std::chrono::seconds(30) &&
               process.state() == QProcess::Running)
            process.waitForFinished(50);
        while (std::chrono::steady_clock::now() - started < std::chrono::seconds(2) &&
               process.state() == QProcess::Running)
            process.waitForFinished(50);

        const std::set<fs::path>& seen = opened.poll();
        for (const fs::path& path : wanted)
            EXPECT_EQ(seen.count(path), 1U) << "never opened: " << path;
        EXPECT_EQ(process.state(), QProcess::Running)
            << "exit code " << process.exitCode() << "\n"
            << process.readAllStandardError().toStdString();

        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    static TempDir* prefix_;
    static std::string* install_output_;
    static bool installed_;
};

TempDir* InstalledLayout::prefix_ = nullptr;
std::string* InstalledLayout::install_output_ = nullptr;
bool InstalledLayout::installed_ = false;

TEST_F(InstalledLayout, ProgramsDataMenuEntriesAndIconsLieWhereTheDesktopLooks)
{
    const fs::path share = prefix() / "share";
    std::vector<fs::path> expected = {
        prefix() / "bin" / "timewright",
        prefix() / "bin" / "slotshuffle",
        data_dir() / "alle_patterns.json",
        share / "applications" / "org.velkintools.timewright.desktop",
        share / "applications" / "org.velkintools.slotshuffle.desktop",
        share / "icons" / "hicolor" / "scalable" / "apps" / "org.velkintools.timewright.svg",
        share / "icons" / "hicolor" / "256x256" / "apps" / "org.velkintools.slotshuffle.png",
    };
    for (const char* code : {"de", "en", "fr", "es"}) {
        expected.push_back(data_dir() / (std::string(code) + ".cfg"));
        expected.push_back(data_dir() / "lang" / (std::string(code) + ".json"));
    }
#ifdef VELKIN_HAS_BLOCKSTAMP
    expected.push_back(prefix() / "bin" / "blockstamp");
    expected.push_back(share / "applications" / "org.velkintools.blockstamp.desktop");
#endif
    for (const fs::path& path : expected)
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    // Nothing of the data lands beside the programs.
    EXPECT_FALSE(fs::exists(prefix() / "bin" / "de.cfg"));
    EXPECT_FALSE(fs::exists(prefix() / "bin" / "lang"));
}

TEST_F(InstalledLayout, TimewrightStartsAndReadsItsLanguageFilesFromTheDataFolder)
{
    run_installed("timewright", {data_dir() / "de.cfg", data_dir() / "en.cfg",
                                 data_dir() / "fr.cfg", data_dir() / "es.cfg"});
}

TEST_F(InstalledLayout, SlotshuffleStartsAndReadsItsLanguageFilesFromTheDataFolder)
{
    run_installed("slotshuffle", {data_dir() / "de.cfg", data_dir() / "en.cfg",
                                  data_dir() / "fr.cfg", data_dir() / "es.cfg"});
}

#ifdef VELKIN_HAS_BLOCKSTAMP
TEST_F(InstalledLayout, BlockstampStartsAndReadsItsCatalogueAndLanguageFromTheDataFolder)
{
    run_installed("blockstamp", {data_dir() / "alle_patterns.json", data_dir() / "lang" / "de.json"});
}
#endif

}  // namespace
}  // namespace velkin
