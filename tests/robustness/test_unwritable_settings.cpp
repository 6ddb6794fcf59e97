// SPDX-License-Identifier: MIT
// A settings file that cannot be written: choosing a language still switches the window, shows no
// message, does not crash, and leaves whatever stood at "config.cfg" as it was.
#include "app.h"
#include "batch_frame.h"
#include "fake_desktop.h"
#include "lang.h"
#include "sandbox.h"
#include "temp_dir.h"
#include "timewright_window.h"
#include "userfiles/settings.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::testing;

namespace {

const fs::path SHIPPED = fs::path(VELKIN_SOURCE_DIR) / "resources";

// Both tools' data files in one program folder, remembering German.
void make_program_folder(const fs::path& dir)
{
    // Accepts a folder that already exists, as it does here when a mount stands at dir, and makes
    // the lang folder below it.
    fs::create_directories(dir / "lang");
    for (const char* code : {"de", "en", "fr", "es"}) {
        fs::copy_file(SHIPPED / (std::string(code) + ".cfg"), dir / (std::string(code) + ".cfg"));
        fs::copy_file(SHIPPED / "lang" / (std::string(code) + ".json"),
                      dir / "lang" / (std::string(code) + ".json"));
    }
    write_bytes(dir / "config.cfg", "language=de\n");
}

// Picks the entry in the menu as a user does; the window reacts to the activation.
void choose(QComboBox& menu, const QString& code)
{
    // Setting the index from code does not emit activated, which Qt keeps for a user's pick, so
    // the signal is emitted by hand after the menu shows the new entry.
    const int index = menu.findText(code);
    menu.setCurrentIndex(index);
    emit menu.activated(index);
}

// One window kind: builds it over the program folder, switches it to French, and reports the
// language it then shows, its title, and how many desktop calls the switch made.
struct Window {
    // Serves as the test's name suffix and as the key by which french_title tells the two kinds
    // apart.
    const char* name;
    // Returns either three strings (language code, title, number of desktop calls) or two, "skip"
    // and a reason. before_switch runs once the window stands; a non-empty result from it ends the
    // run before the switch.
    std::function<std::vector<std::string>(FakeDesktop&, const fs::path&,
                                           const std::function<std::string()>& before_switch)>
        switch_to_french;
};

std::vector<std::string> report(const std::string& code, const QString& title,
                                const FakeDesktop& desktop)
{
    // Everything is text so that one list can also be packed and handed back from a child. The
    // count covers all calls since the desktop was made, those during the window's construction
    // included.
    return {code, title.toStdString(), std::to_string(desktop.calls.size())};
}

const Window WINDOWS[] = {
    {"blockstamp",
     [](FakeDesktop& desktop, const fs::path& dir, const std::function<std::string()>& before) {
         blockstamp::App app(blockstamp::load_lang(dir, read_config_lang(dir)), desktop, dir,
                             {"Still"});
         // Called between construction and switch, so a change of user made here affects only the
         // switch and what follows.
         const std::string skip = before();
         if (!skip.empty())
             return std::vector<std::string>{"skip", skip};
         choose(*app.findChild<QComboBox*>(QStringLiteral("cmb_lang")), QStringLiteral("fr"));
         return report(app.lang().code, app.windowTitle(), desktop);
     }},
    {"timewright",
     [](FakeDesktop& desktop, const fs::path& dir, const std::function<std::string()>& before) {
         timewright::VelkinDurationTransitionTool tool(desktop, dir);
         const std::string skip = before();
         if (!skip.empty())
             return std::vector<std::string>{"skip", skip};
         choose(*tool.findChild<QComboBox*>(QStringLiteral("opt_language")), QStringLiteral("fr"));
         return report(tool.current_language(), tool.windowTitle(), desktop);
     }},
};

// The expected title comes from the same data files the window was given, so a reworded
// translation needs no change here. When fr.cfg has no app_title_duration line, the key itself is
// expected.
std::string french_title(const Window& w, const fs::path& dir)
{
    if (std::string(w.name) == "blockstamp")
        return blockstamp::load_lang(dir, "fr").t("app_title");
    for (const auto& [key, value] : parse_key_value_lines(read_bytes(dir / "fr.cfg")))
        if (key == "app_title_duration")
            return value;
    return "app_title_duration";
}

class UnwritableSettings : public ::testing::TestWithParam<Window> {};

}  // namespace

TEST_P(UnwritableSettings, TheLanguageStillSwitchesSilently)
{
    const Window& w = GetParam();
    enum class Fault { folder_in_its_place, read_only_mount, read_only_file_as_nobody };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"config.cfg is a folder", Fault::folder_in_its_place},
        {"program folder on a read-only file system", Fault::read_only_mount},
        {"config.cfg and its folder read-only (uid 65534)", Fault::read_only_file_as_nobody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        open_for_everyone(temp.path());
        const fs::path dir = temp.file("program");
        fs::create_directory(dir);
        // Outlives the if block because the mount must last for the whole case; it stays null for
        // the other two faults. Being declared after temp, it is destroyed before the folder it
        // sits on.
        std::unique_ptr<PrivateMount> mount;
        if (c.fault == Fault::read_only_mount) {
            mount = std::make_unique<PrivateMount>(dir, 1024 * 1024);
            if (!mount->mounted()) {
                std::cout << "skipped (" << c.name << "): " << mount->why_not() << '\n';
                continue;
            }
        }
        // Must follow the mount, which would hide files written earlier, and precede the steps
        // that take write access away.
        make_program_folder(dir);
        if (c.fault == Fault::folder_in_its_place) {
            // The file has to go first: a folder cannot be created under a name that a regular
            // file holds.
            fs::remove(dir / "config.cfg");
            fs::create_directory(dir / "config.cfg");
        }
        // Declared last of the three guards, so its destructor runs before those of mount and
        // temp.
        const WritableAgain unlock_afterwards(dir);
        if (c.fault == Fault::read_only_file_as_nobody) {
            ::chmod((dir / "config.cfg").c_str(), 0444);
            ::chmod(dir.c_str(), 0555);
        }
        if (mount) {
            ASSERT_TRUE(mount->make_read_only()) << mount->why_not();
        }
        // Taken after the fault is in place, so a stray temporary file left by a failed save shows
        // up as a difference.
        const std::vector<std::string> before = names_in(dir);
        const std::string settings_before =
            fs::is_regular_file(dir / "config.cfg") ? read_bytes(dir / "config.cfg") : "";

        FakeDesktop desktop;
        std::vector<std::string> seen;
        if (c.fault == Fault::read_only_file_as_nobody) {
            // The window is built and switched inside the child, so the desktop calls are counted
            // there and come back only through the packed report.
            const ChildOutcome outcome = run_in_child([&] {
                return pack(w.switch_to_french(desktop, dir, [] { return drop_to_nobody(); }));
            });
            ASSERT_TRUE(outcome.finished) << outcome.failure;
            seen = unpack(outcome.report);
        } else {
            seen = w.switch_to_french(desktop, dir, [] { return std::string(); });
        }
        // A skip leaves only this case; the loop goes on to the next fault.
        if (seen.size() == 2 && seen[0] == "skip") {
            std::cout << "skipped (" << c.name << "): " << seen[1] << '\n';
            continue;
        }
        // Guards the three index reads below. Unlike the EXPECT checks, a failure here ends the
        // whole test, later cases included.
        ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
        EXPECT_EQ(seen[0], "fr");
        EXPECT_EQ(seen[1], french_title(w, dir));
        EXPECT_EQ(seen[2], "0") << "the switch showed a message";

        EXPECT_EQ(names_in(dir), before);
        if (c.fault == Fault::folder_in_its_place)
            EXPECT_TRUE(fs::is_directory(dir / "config.cfg"));
        else
            EXPECT_TRUE(holds_bytes(dir / "config.cfg", settings_before));
    }
}

INSTANTIATE_TEST_SUITE_P(BothKindsOfWindow, UnwritableSettings, ::testing::ValuesIn(WINDOWS),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             // Gives names such as
                             // BothKindsOfWindow/UnwritableSettings.TheLanguageStillSwitchesSilently/blockstamp;
                             // GoogleTest needs each suffix to be unique and free of spaces.
                             return std::string(info.param.name);
                         });
