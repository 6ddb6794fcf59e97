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
//
// Each window is a module the program loads only when a window opens: the test sees the module
// opened from the package's modules folder for a window, and neither the module nor a GUI library
// loaded by a run without a window (the dynamic loader's own account, LD_DEBUG=files). A missing
// or damaged module ends the program with a message and its own exit status. The programs of the
// build tree find their modules beside them.
#include "temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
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
    static fs::path module_dir() { return prefix() / VELKIN_MODULE_INSTALL_DIR; }

    // Starts the installed program with a show file, waits until it has opened every expected
    // file (or gives up), and checks that it is still running after at least two seconds.
    void run_installed(const char* program, const std::vector<fs::path>& expected_data)
    {
        SCOPED_TRACE(program);
        std::vector<fs::path> watched = {data_dir(), data_dir() / "lang", module_dir()};
        std::vector<fs::path> expected = expected_data;
        expected.push_back(module_dir() / (std::string(program) + "-window.so"));
        run_window(prefix() / "bin" / program, watched, expected, std::chrono::seconds(2));
    }

    // Starts the program with a show file, offscreen, with a fresh home folder, waits until it has
    // opened every expected file below the watched folders and the show (or gives up), and checks
    // that it is still running after at least `keeps_running`.
    static void run_window(const fs::path& executable, const std::vector<fs::path>& watched,
                           const std::vector<fs::path>& expected_data,
                           std::chrono::steady_clock::duration keeps_running)
    {
        ASSERT_TRUE(fs::exists(executable));

        TempDir home;
        TempDir shows;
        write_bytes(shows.file("gala.json"), SHOW);
        OpenedFiles opened;
        for (const fs::path& dir : watched)
            ASSERT_TRUE(opened.watch(dir)) << dir;
        ASSERT_TRUE(opened.watch(shows.path()));

        QProcessEnvironment environment = window_environment(home.path());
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
        while (std::chrono::steady_clock::now() - started < keeps_running &&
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

    // What a window start gets: offscreen, a fresh home folder.
    static QProcessEnvironment window_environment(const fs::path& home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), qpath(home));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), qpath(home / ".config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), qpath(home));
        return environment;
    }

    static TempDir* prefix_;
    static std::string* install_output_;
    static bool installed_;
};

const char* const PROGRAMS[] = {
#ifdef VELKIN_HAS_BLOCKSTAMP
    "blockstamp",
#endif
    "timewright", "slotshuffle"};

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
    for (const char* program : PROGRAMS)
        expected.push_back(module_dir() / (std::string(program) + "-window.so"));
    for (const fs::path& path : expected)
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    // Nothing of the data or the modules lands beside the programs.
    EXPECT_FALSE(fs::exists(prefix() / "bin" / "de.cfg"));
    EXPECT_FALSE(fs::exists(prefix() / "bin" / "lang"));
    for (const auto& entry : fs::directory_iterator(prefix() / "bin"))
        EXPECT_NE(entry.path().extension(), ".so") << entry.path();
}

TEST_F(InstalledLayout, ARunWithoutAWindowLoadsNeitherTheWindowModuleNorAGuiLibrary)
{
    TempDir shows;
    write_bytes(shows.file("gala.json"), SHOW);
    const QString show = qpath(shows.file("gala.json"));
    struct Run {
        const char* program;
        QStringList arguments;
    };
    const Run runs[] = {
#ifdef VELKIN_HAS_BLOCKSTAMP
        {"blockstamp", {QStringLiteral("--help")}},
        {"blockstamp", {QStringLiteral("--dry-run"), QStringLiteral("--group"), QStringLiteral("1"),
                        QStringLiteral("--set"), QStringLiteral("brightness=0.8"), show}},
#endif
        {"timewright", {QStringLiteral("--help")}},
        {"timewright", {QStringLiteral("--dry-run"), QStringLiteral("--duration"),
                        QStringLiteral("30"), show}},
        {"slotshuffle", {QStringLiteral("--help")}},
        {"slotshuffle", {QStringLiteral("--dry-run"), QStringLiteral("--map"),
                         QStringLiteral("2,1,3,4"), show}},
    };
    for (const auto& [program, arguments] : runs) {
        SCOPED_TRACE(std::string(program) + " " + arguments.join(QLatin1Char(' ')).toStdString());
        OpenedFiles opened;
        ASSERT_TRUE(opened.watch(module_dir()));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(qpath(prefix() / "bin" / program), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string log = process.readAllStandardError().toStdString();
        // The loader's account is there at all (else the checks below prove nothing).
        EXPECT_NE(log.find("libQt6Core.so"), std::string::npos) << log;
        for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so", "-window.so"})
            EXPECT_EQ(log.find(library), std::string::npos) << library;
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_NE(process.readAllStandardOutput().size(), 0);
        EXPECT_TRUE(opened.poll().empty()) << *opened.poll().begin();
    }
}

TEST_F(InstalledLayout, AMissingOrDamagedWindowModuleIsReportedNotACrash)
{
    // The installed program copied into a folder of its own: its module is looked for beside it
    // and in ../<libdir>/velkin-tools, which the cases fill.
    Dl_info qt_core{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &qt_core), 0);
    struct Case {
        const char* name;
        const char* module_bytes;  // nullptr: no module; "QtCore": a library without the entry
        const char* message;
    };
    const Case cases[] = {
        {"missing", nullptr, "its module is missing"},
        {"not a library", "not a library\n", "cannot be loaded"},
        {"a library that is no window module", "QtCore", "is no window module"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir portable;
        TempDir home;
        fs::create_directories(portable.file("bin"));
        const fs::path program = portable.file("bin") / "timewright";
        fs::copy_file(prefix() / "bin" / "timewright", program);
        const fs::path module = portable.file("bin") / "timewright-window.so";
        if (test.module_bytes != nullptr && std::string_view(test.module_bytes) == "QtCore")
            fs::create_symlink(qt_core.dli_fname, module);
        else if (test.module_bytes != nullptr)
            write_bytes(module, test.module_bytes);
        QProcess process;
        process.setProcessEnvironment(window_environment(home.path()));
        process.start(qpath(program), {});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 3);
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(err.rfind("timewright: cannot open the window: ", 0), 0U) << err;
        EXPECT_NE(err.find(test.message), std::string::npos) << err;
        EXPECT_NE(err.find(module.string()), std::string::npos) << err;
    }
}

TEST_F(InstalledLayout, ProgramsOfTheBuildTreeOpenTheirWindowsFromTheModulesBesideThem)
{
    const fs::path bin = VELKIN_RUNTIME_DIR;
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        run_window(bin / program, {bin}, {bin / (std::string(program) + "-window.so")},
                   std::chrono::milliseconds(0));
    }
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
