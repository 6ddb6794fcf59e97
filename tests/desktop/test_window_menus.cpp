// SPDX-License-Identifier: MIT
// The menu bar of the three windows, with the shipped language files: a preset saved and applied
// sets the controls as the user set them by hand and an apply then saves the same bytes; a preset
// the controls cannot take whole says which parts; damaged files are named; names are checked and
// another preset is never replaced without asking. The recent shows are shared by the tools,
// newest first, at most eight, with Ctrl+1 to Ctrl+8, missing shows disabled until "Clear list",
// and the file dialogs start in the folder of the last show. The menu titles take mnemonics no
// other caption has, and a window that is only opened and closed writes nothing.
#include "app.h"
#include "blockstamp_preset.h"
#include "cues/change_record.h"
#include "desktop/window_menus.h"
#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_window.h"
#include "userfiles/presets.h"
#include "userfiles/qt_paths.h"
#include "userfiles/recent_shows.h"
#include "userfiles/settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using testing::DesktopCall;
using testing::FakeDesktop;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The tests compare this text byte for byte and also search it, so its spacing matters. The
// compare test looks for "duration": 30, 14 characters that occur only in the Finale cue, since
// Intro has 60.
const char* const SHOW = R"({"show": {"name": "Gala", "ID": "A1", "patternCue": [
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2},
   "params": {"brightness": 0.5, "shape": "RANDOM"}, "secondaryParams": {"speed": 1}},
  {"name": "Finale", "duration": 30, "params": {"blackout": false},
   "tertiaryParams": {"speed": 0.2}}
]}})";

// The shipped resources are taken from the source tree, whose path comes in as a macro, so the
// tests do not depend on the working directory.
fs::path resources()
{
    return fs::path(VELKIN_SOURCE_DIR) / "resources";
}

QString q(const fs::path& path)
{
    return to_qstring(path);
}

// Finds a widget anywhere below the window by its object name. ASSERT_ macros need a function
// returning void, so a missing name is only noted as a failure and nullptr is returned. Callers
// use the result unchecked and must name a widget of the right type.
template <typename W> W* child(const QWidget& window, const char* name)
{
    W* found = window.findChild<W*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Looks the object up by type alone. A reference cannot be null, so a window without menus throws,
// which gtest reports as a failure of the running test.
WindowMenus& menus_of(const QWidget& window)
{
    auto* menus = window.findChild<WindowMenus*>();
    if (menus == nullptr)
        throw std::logic_error("no menus");
    return *menus;
}

// The menu's entry with that text (mnemonic markers aside), or nullptr.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        QString shown = action->text();
        // Doubled ampersands stand for a literal one, so they are parked as \x01 before the single
        // markers are removed, then put back. "&Rock && Roll" becomes "Rock & Roll"; removing
        // markers first would lose that ampersand as well.
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        if (shown == text)
            return action;
    }
    return nullptr;
}

// Collects the recent shows in menu order. The object name keeps out other entries such as
// "(none)" and "Clear list", and the visibility check keeps out slots not in use. A disabled entry
// for a missing show still counts.
std::vector<QAction*> visible_recent_entries(const QWidget& window)
{
    std::vector<QAction*> shown;
    for (QAction* action : menus_of(window).recent_menu()->actions())
        if (action->objectName().startsWith(QLatin1String("recent_show_")) && action->isVisible())
            shown.push_back(action);
    return shown;
}

// One tool as the tests drive it.
struct Tool {
    // Also serves as the key of the tool's preset folder, as the "tool" value inside preset files
    // and as the suffix of the test names, so it must match what the program uses and hold only
    // letters and digits.
    const char* name;
    // Builds the window without showing it. Windows made with the same settings folder share its
    // presets and recent shows, which is how the tests check that something was really stored.
    std::function<std::unique_ptr<QWidget>(Desktop&, const fs::path& settings)> make;
    // Sets the tool's settings by hand, as a user would click and type them.
    std::function<void(QWidget&)> set_by_hand;
    // What the window's settings are, as a preset would hold them.
    std::function<std::string(QWidget&)> settings_text;
    // Loads the show and saves the tool's change of it to `out` (blockstamp: in place, in `out`).
    std::function<void(QWidget&, FakeDesktop&, const fs::path& show, const fs::path& out)> save;
    // A preset file's settings with one part the window cannot take, and the part's name.
    const char* partial_settings;
    // The warning must show this name followed by ": the value ". For blockstamp the brightness of
    // 1.5 is refused while group 3 and speed 0.7 still apply; for timewright the mode "replace" is
    // refused while the fixed duration of 30 applies.
    const char* unapplied_part;
    // Opens a show in the way the recent-list tests rely on. For the two batch tools this is
    // open_source, while save above goes through load_show. Being a plain function pointer, it
    // takes only lambdas that capture nothing.
    void (*load)(QWidget&, const fs::path& show);
};

// The cast is to a reference, so passing another tool's window throws std::bad_cast instead of
// giving a pointer that would have to be checked.
blockstamp::App& app(QWidget& window)
{
    return dynamic_cast<blockstamp::App&>(window);
}

// Timewright and slotshuffle share this base, so loading and reading settings is written once for
// both; blockstamp's window is reached through app() instead.
batchframe::BatchToolFrame& frame(QWidget& window)
{
    return dynamic_cast<batchframe::BatchToolFrame&>(window);
}

const Tool BLOCKSTAMP = {
    "blockstamp",
    [](Desktop& desktop, const fs::path& settings) -> std::unique_ptr<QWidget> {
        // Blockstamp is handed its language ready loaded, so the setting has to be read here, at
        // each call. The config file must therefore be written before the window is made.
        return std::make_unique<blockstamp::App>(
            blockstamp::load_lang(resources(), read_config_lang(settings)), desktop, resources(),
            blockstamp::load_pattern_id_options(resources()), settings);
    },
    [](QWidget& window) {
        // click() toggles a check box, so these steps assume a window fresh from make(). A second
        // run in the same window would switch the boxes off again.
        blockstamp::App& a = app(window);
        child<QRadioButton>(window, "rb_group_2")->click();
        child<QCheckBox>(window, "chk_backup")->click();
        a.field_row("brightness")->enabled_box()->click();
        child<QSlider>(window, "brightness_slider")->setValue(4000);
        a.field_row("shape")->enabled_box()->click();
        QComboBox* shape = child<QComboBox>(window, "shape_choice");
        // findText gives -1 for an unknown text, and setCurrentIndex(-1) would clear the choice
        // without an error, so RADIAL has to be one of the offered shapes. It differs from the
        // RANDOM in SHOW, so applying it changes the file.
        shape->setCurrentIndex(shape->findText(QStringLiteral("RADIAL")));
        // The row is enabled before its toggle is clicked because click() does nothing on a
        // disabled button.
        a.field_row("blackout")->enabled_box()->click();
        child<QCheckBox>(window, "blackout_toggle")->click();
        a.field_row("paletteId")->enabled_box()->click();
        // The ampersand is part of the value, so the comparison of the two windows also covers a
        // character that menus and captions treat specially.
        child<QLineEdit>(window, "paletteId_entry")->setText(QStringLiteral("warm & amber"));
        // Set, then switched off again: the value stays in the row.
        child<QSlider>(window, "speed_slider")->setValue(2500);
    },
    [](QWidget& window) {
        // Compact JSON turns the settings into one string, so two windows can be compared with a
        // plain equality check.
        return json::to_compact(blockstamp::preset_settings_json(app(window).preset_settings()));
    },
    [](QWidget& window, FakeDesktop& desktop, const fs::path& show, const fs::path& out) {
        // Applying writes into the loaded file itself, so each save works on its own copy. The
        // source show stays as it was and can be the input of a second save.
        fs::copy_file(show, out, fs::copy_options::overwrite_existing);
        app(window).load_show_file(q(out));
        // The answer is queued before apply() because the question is asked, and answered by the
        // fake desktop, while apply() is still running.
        desktop.question_answers.push_back(true);
        app(window).apply();
    },
    R"({"group": 3, "rows": [{"key": "speed", "enabled": true, "value": "0.7"},
                             {"key": "brightness", "enabled": true, "value": "1.5"}]})",
    "brightness",
    [](QWidget& window, const fs::path& show) { app(window).load_show_file(q(show)); },
};

const Tool TIMEWRIGHT = {
    "timewright",
    [](Desktop& desktop, const fs::path& settings) -> std::unique_ptr<QWidget> {
        return std::make_unique<timewright::VelkinDurationTransitionTool>(desktop, resources(),
                                                                          settings);
    },
    [](QWidget& window) {
        child<QRadioButton>(window, "rb_dur_fixed")->click();
        // The blanks around the number are deliberate: a window set from the preset must end up
        // with the same settings as one where the text was typed this way.
        child<QLineEdit>(window, "entry_dur_fixed")->setText(QStringLiteral(" 45 "));
        child<QRadioButton>(window, "rb_trans_dur_zero")->click();
        // The duration is set to the zero mode above, yet the entry for the fixed mode gets a text
        // too, so the comparison is also made with a value left in a mode not in use.
        child<QLineEdit>(window, "entry_trans_dur_fixed")->setText(QStringLiteral("7"));
        child<QRadioButton>(window, "rb_trans_type_set")->click();
        child<QLineEdit>(window, "entry_trans_type")->setText(QStringLiteral("CUT"));
    },
    [](QWidget& window) { return json::to_compact(frame(window).preset_settings()); },
    [](QWidget& window, FakeDesktop& desktop, const fs::path& show, const fs::path& out) {
        frame(window).load_show(q(show));
        // The target path has to be waiting before the save starts, since the save dialog opens
        // and returns within apply_and_save().
        desktop.save_answers.push_back(q(out));
        dynamic_cast<timewright::VelkinDurationTransitionTool&>(window).apply_and_save();
    },
    R"({"duration": {"mode": "fixed", "text": "30"},
        "transition_type": {"mode": "replace", "text": "CUT"}})",
    "transition_type",
    [](QWidget& window, const fs::path& show) { frame(window).open_source(q(show)); },
};

const Tool SLOTSHUFFLE = {
    "slotshuffle",
    [](Desktop& desktop, const fs::path& settings) -> std::unique_ptr<QWidget> {
        return std::make_unique<slotshuffle::VelkinGroupRemapGUI>(desktop, resources(), settings);
    },
    [](QWidget& window) {
        // The array is read at n - 1, so menus 1 to 4 get the indexes 1, 0, 3 and 2. Each index
        // occurs once, which keeps the mapping free of duplicates.
        for (int n = 1; n <= 4; ++n)
            child<QComboBox>(window, ("opt_map_group_" + std::to_string(n)).c_str())
                ->setCurrentIndex(std::array{1, 0, 3, 2}[static_cast<std::size_t>(n - 1)]);
    },
    [](QWidget& window) { return json::to_compact(frame(window).preset_settings()); },
    [](QWidget& window, FakeDesktop& desktop, const fs::path& show, const fs::path& out) {
        frame(window).load_show(q(show));
        desktop.save_answers.push_back(q(out));
        dynamic_cast<slotshuffle::VelkinGroupRemapGUI&>(window).save_as();
    },
    R"({"mapping": [2, 1, 3, 9]})",
    "mapping",
    [](QWidget& window, const fs::path& show) { frame(window).open_source(q(show)); },
};

// Runs every TEST_P once for each tool. The parameter is a pointer, so the Tool objects must
// outlive the run, as the constants above do. Each test gets its own fixture and with it empty
// folders and an empty list of desktop calls.
class WindowMenusTest : public ::testing::TestWithParam<const Tool*> {
protected:
    // The expected texts in the tests are English, but a window without a readable language
    // setting starts in German. The file must exist before the first window is made.
    void SetUp() override { write_bytes(settings.file("config.cfg"), "language=en\n"); }

    const Tool& tool() const { return *GetParam(); }

    // Can be called more than once in a test: the windows share the settings folder and the fake
    // desktop, so the calls recorded by the desktop add up over all of them.
    std::unique_ptr<QWidget> open_window()
    {
        auto window = tool().make(desktop, settings.path());
        window->show();
        return window;
    }

    fs::path preset_folder() const
    {
        return presets::preset_folder(settings.path(), tool().name);
    }

    // Saves the window's settings as a preset through the menu, the name typed in its dialog.
    void save_preset(QWidget& window, const QString& name)
    {
        // The dialog is answered from this queue while trigger() runs, so the name goes in first.
        // The rebuild stands for opening the menu, and the entry is looked up only afterwards.
        desktop.text_answers.push_back(name);
        menus_of(window).presets().rebuild();
        QAction* save = entry(menus_of(window).presets_menu(), QStringLiteral("Save as…"));
        // A failed ASSERT_ leaves only this helper, not the test that called it; the test goes on
        // and shows the failure along with its own.
        ASSERT_NE(save, nullptr);
        save->trigger();
    }

    // Applies the preset through its entry in the menu.
    void apply_preset(QWidget& window, const QString& name)
    {
        // Presets just saved, or written straight to the folder, are in the menu only after a
        // rebuild. The lookup uses the name stored in the preset, not its file name.
        menus_of(window).presets().rebuild();
        QAction* preset = entry(menus_of(window).presets_menu(), name);
        ASSERT_NE(preset, nullptr) << name.toStdString();
        preset->trigger();
    }

    TempDir settings;
    TempDir work;
    // Windows are locals of the test bodies, so they are destroyed before this desktop, which they
    // were given by reference.
    FakeDesktop desktop;
};

// Sets one window by hand and saves a preset, applies that preset in a second window, then saves
// the same show from both. Equal settings alone would not show that the controls drive the saved
// file alike, hence the comparison of the bytes.
TEST_P(WindowMenusTest, APresetSetsTheControlsAsByHandAndAnApplySavesTheSameBytes)
{
    write_bytes(work.file("show.json"), SHOW);
    auto by_hand = open_window();
    tool().set_by_hand(*by_hand);
    // The blanks at both ends are trimmed and the file name is in lower case: "  Festival Look "
    // is stored in "festival look.json" under the name "Festival Look".
    save_preset(*by_hand, QStringLiteral("  Festival Look "));
    // The streamed part is evaluated only when the assertion fails, so taking element 0 is valid
    // there: the list is then not empty.
    ASSERT_TRUE(desktop.of_kind("error").empty()) << desktop.of_kind("error")[0].text.toStdString();
    const std::vector<DesktopCall> asked = desktop.of_kind("ask_text");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save preset");
    EXPECT_EQ(asked[0].text, "Name of the preset:");
    const fs::path file = preset_folder() / "festival look.json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(presets::read_preset(file, tool().name).name, "Festival Look");

    auto applied = open_window();
    // Taken before the preset is applied. Without the check against it, the test would also pass
    // if neither the hand-made settings nor the preset changed anything.
    const std::string fresh = tool().settings_text(*applied);
    apply_preset(*applied, QStringLiteral("Festival Look"));
    EXPECT_TRUE(desktop.of_kind("warning").empty());
    EXPECT_EQ(tool().settings_text(*applied), tool().settings_text(*by_hand));
    EXPECT_NE(tool().settings_text(*applied), fresh);

    tool().save(*by_hand, desktop, work.file("show.json"), work.file("by_hand.json"));
    tool().save(*applied, desktop, work.file("show.json"), work.file("by_preset.json"));
    ASSERT_TRUE(desktop.of_kind("error").empty()) << desktop.of_kind("error")[0].text.toStdString();
    // Two untouched copies would be equal as well, so the output must first be shown to differ
    // from the input.
    EXPECT_NE(read_bytes(work.file("by_hand.json")), SHOW);
    EXPECT_EQ(read_bytes(work.file("by_preset.json")), read_bytes(work.file("by_hand.json")));
}

// The preset file is written directly, as it needs a value the window's controls do not accept.
// The folder has to be created too, because no preset was saved before.
TEST_P(WindowMenusTest, APresetTheControlsCannotTakeWholeSaysWhichPartsAndAppliesTheRest)
{
    fs::create_directories(preset_folder());
    write_bytes(preset_folder() / "partly.json",
                std::string(R"({"format": "velkin-tools preset", "version": 1, "tool": ")") +
                    tool().name + R"(", "name": "Partly", "settings": )" +
                    tool().partial_settings + "}");
    auto window = open_window();
    const std::string before = tool().settings_text(*window);
    apply_preset(*window, QStringLiteral("Partly"));
    const std::vector<DesktopCall> warned = desktop.of_kind("warning");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].title, "Preset partly applied");
    EXPECT_TRUE(warned[0].text.startsWith(
        QStringLiteral("The preset “Partly” was applied except for these parts")))
        << warned[0].text.toStdString();
    // Only the start of the reason is compared, so the wording after "the value" can change
    // without breaking this test.
    EXPECT_TRUE(warned[0].text.contains(QString::fromLatin1(tool().unapplied_part) +
                                        QStringLiteral(": the value ")))
        << warned[0].text.toStdString();
    // The rest applied (slotshuffle's only setting is the mapping itself).
    if (std::string(tool().name) != "slotshuffle") {
        EXPECT_NE(tool().settings_text(*window), before);
    }
}

// One file is cut off in the middle of its JSON; the other is well formed but belongs to another
// tool. Both are listed by file name, as entries that cannot be clicked.
TEST_P(WindowMenusTest, DamagedAndForeignPresetFilesAreNamedAndCannotBeChosen)
{
    fs::create_directories(preset_folder());
    write_bytes(preset_folder() / "broken.json", "{\"format\": \"velkin-tools pre");
    write_bytes(preset_folder() / "other.json",
                R"({"format": "velkin-tools preset", "version": 1, "tool": "elsewhere",
                    "name": "Other", "settings": {}})");
    auto window = open_window();
    QMenu* menu = menus_of(*window).presets_menu();
    menus_of(*window).presets().rebuild();
    std::set<QString> named;
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String("preset_skipped")) {
            EXPECT_FALSE(action->isEnabled());
            named.insert(action->text());
        }
    EXPECT_EQ(named, (std::set<QString>{QStringLiteral("broken.json (cannot be read, skipped)"),
                                        QStringLiteral("other.json (cannot be read, skipped)")}));
    // Skipped files do not count as presets: the menu still says there are none, and the submenu
    // for managing them stays disabled.
    EXPECT_NE(entry(menu, QStringLiteral("(no presets yet)")), nullptr);
    EXPECT_FALSE(menu->findChild<QMenu*>(QStringLiteral("menu_preset_manage"))->isEnabled());
}

TEST_P(WindowMenusTest, NamesAreCheckedAndNoPresetIsReplacedOrRenamedAwayUnasked)
{
    auto window = open_window();
    save_preset(*window, QStringLiteral("TV"));
    // The bytes of a preset with the initial settings. The controls are changed right after, so a
    // later replacement must give different bytes and an unchanged file proves that nothing was
    // written.
    const std::string first = read_bytes(preset_folder() / "tv.json");
    tool().set_by_hand(*window);

    // A blank name is refused, and so is one that would show as another text in the menu; a
    // cancelled dialog does nothing.
    const QString refused =
        QStringLiteral("A preset name must not be empty, must hold no line breaks, tabs or "
                       "invisible marks that turn the direction of the text around and has at "
                       "most 80 characters.");
    save_preset(*window, QStringLiteral(" \t"));
    ASSERT_EQ(desktop.of_kind("error").size(), 1u);
    EXPECT_EQ(desktop.of_kind("error")[0].text, refused);
    save_preset(*window, QStringLiteral("evil\u202Enosj.exe"));
    ASSERT_EQ(desktop.of_kind("error").size(), 2u);
    EXPECT_EQ(desktop.of_kind("error")[1].text, refused);
    EXPECT_EQ(presets::list_presets(preset_folder(), tool().name).presets.size(), 1u);
    // An empty optional stands for a cancelled dialog. It must cause no error and no question,
    // which the count of one question further down confirms.
    desktop.text_answers.push_back(std::nullopt);
    menus_of(*window).presets().save_as();

    // The same name asks first; no keeps the old preset, yes replaces it.
    save_preset(*window, QStringLiteral("tv"));
    // No answer is queued for this question, and the fake desktop then answers no. The names are
    // compared without regard to case, and the text quotes the stored "TV", not the typed "tv".
    ASSERT_EQ(desktop.of_kind("question").size(), 1u);
    EXPECT_EQ(desktop.of_kind("question")[0].text,
              "There is already a preset named “TV”. Replace it with the current settings?");
    EXPECT_EQ(read_bytes(preset_folder() / "tv.json"), first);
    desktop.question_answers.push_back(true);
    save_preset(*window, QStringLiteral("tv"));
    // Replacing also takes over the new spelling, so the menus below list the preset as "tv".
    EXPECT_NE(read_bytes(preset_folder() / "tv.json"), first);

    // Renaming onto another preset's name is refused.
    save_preset(*window, QStringLiteral("Gala"));
    menus_of(*window).presets().rebuild();
    desktop.text_answers.push_back(QStringLiteral("GALA"));
    auto* rename_menu = menus_of(*window).presets_menu()->findChild<QMenu*>(
        QStringLiteral("menu_preset_rename"));
    ASSERT_NE(rename_menu, nullptr);
    entry(rename_menu, QStringLiteral("tv"))->trigger();
    // Here the message quotes the name as typed, "GALA", although the existing preset is called
    // "Gala".
    EXPECT_EQ(desktop.of_kind("error").back().text,
              "There is already a preset named “GALA”. Please choose another name.");
    EXPECT_TRUE(fs::exists(preset_folder() / "tv.json"));

    desktop.text_answers.push_back(QStringLiteral("Fernsehen"));
    // The refused rename changed nothing, so the submenu found before it still has the entry and
    // no rebuild is needed.
    entry(rename_menu, QStringLiteral("tv"))->trigger();
    EXPECT_EQ(desktop.of_kind("ask_text").back().initial, "tv");
    EXPECT_FALSE(fs::exists(preset_folder() / "tv.json"));
    EXPECT_TRUE(fs::exists(preset_folder() / "fernsehen.json"));

    // Deleting asks.
    menus_of(*window).presets().rebuild();
    auto* delete_menu = menus_of(*window).presets_menu()->findChild<QMenu*>(
        QStringLiteral("menu_preset_delete"));
    // With no answer queued this counts as no and the file stays; the same entry then deletes it
    // once a yes is waiting.
    entry(delete_menu, QStringLiteral("Fernsehen"))->trigger();
    EXPECT_TRUE(fs::exists(preset_folder() / "fernsehen.json"));
    desktop.question_answers.push_back(true);
    entry(delete_menu, QStringLiteral("Fernsehen"))->trigger();
    EXPECT_FALSE(fs::exists(preset_folder() / "fernsehen.json"));
    EXPECT_EQ(desktop.of_kind("question").back().text, "Really delete the preset “Fernsehen”?");
}

TEST_P(WindowMenusTest, TheRecentListHoldsTheEightNewestShowsAndKeepsMissingOnesDisabled)
{
    std::vector<fs::path> shows;
    for (int i = 1; i <= 9; ++i) {
        shows.push_back(work.file("show " + std::to_string(i) + ".json"));
        write_bytes(shows.back(), SHOW);
    }
    auto window = open_window();
    ASSERT_TRUE(visible_recent_entries(*window).empty());
    EXPECT_TRUE(entry(menus_of(*window).recent_menu(), QStringLiteral("(none)"))->isVisible());
    for (const fs::path& show : shows)
        tool().load(*window, show);
    std::vector<QAction*> recent = visible_recent_entries(*window);
    ASSERT_EQ(recent.size(), 8u);
    for (std::size_t i = 0; i < recent.size(); ++i) {
        SCOPED_TRACE(i);
        // Newest first: entry 0 is shows[8], the ninth file, and entry 7 is shows[1], the second.
        // The first file has dropped off the list of eight.
        const fs::path& show = shows[8 - i];
        EXPECT_EQ(recent[i]->text(), QStringLiteral("&%1 ").arg(i + 1) + q(show));
        // The codes from Key_1 to Key_8 follow one another, so the index can be added: entry 2
        // gets Key_3 and with it Ctrl+3.
        EXPECT_EQ(recent[i]->shortcut(),
                  QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i))));
        EXPECT_TRUE(recent[i]->isEnabled());
    }

    // shows[6] stands at entry 8 - 6 = 2, hence the "&3" below. Removing a file does not tell the
    // menu, so it is rebuilt, and the entries are fetched again afterwards.
    fs::remove(shows[6]);
    menus_of(*window).rebuild_recent();
    recent = visible_recent_entries(*window);
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_FALSE(recent[2]->isEnabled());
    EXPECT_EQ(recent[2]->text(), QStringLiteral("&3 ") + q(shows[6]) +
                                     QStringLiteral(" (no longer there)"));

    QAction* clear = entry(menus_of(*window).recent_menu(), QStringLiteral("Clear list"));
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    EXPECT_TRUE(visible_recent_entries(*window).empty());
    EXPECT_FALSE(clear->isEnabled());
    // The stored list must be empty too, otherwise the shows would come back at the next rebuild.
    EXPECT_TRUE(recent::read_recent_shows(settings.path()).empty());
}

// The window's language menu, as a user picks an entry in it.
void choose_language(QWidget& window, const char* code)
{
    // The windows name their language box differently, so both names are tried.
    auto* menu = window.findChild<QComboBox*>(QStringLiteral("cmb_lang"));
    if (menu == nullptr)
        menu = window.findChild<QComboBox*>(QStringLiteral("opt_language"));
    ASSERT_NE(menu, nullptr);
    const int index = menu->findText(QString::fromLatin1(code));
    ASSERT_GE(index, 0) << code;
    menu->setCurrentIndex(index);
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand.
    emit menu->activated(index);
}

// A settings file with a second name is never replaced (that would part it from the other
// name), so what it holds is not remembered: the window says so once for each file, not at
// every change.
TEST_P(WindowMenusTest, HardLinkedSettingsFilesAreToldOnceAndLeftAsTheyAre)
{
    fs::create_directories(work.file("elsewhere"));
    fs::create_hard_link(settings.file("config.cfg"), work.file("elsewhere") / "config.cfg");
    // The list is written in the program's own form and has to exist before it can be linked. Its
    // bytes serve later to show that the file was left alone.
    const std::string empty_list = recent::recent_bytes({});
    write_bytes(settings.file("recent.json"), empty_list);
    fs::create_hard_link(settings.file("recent.json"), work.file("elsewhere") / "recent.json");
    write_bytes(work.file("a.json"), SHOW);
    write_bytes(work.file("b.json"), SHOW);

    auto window = open_window();
    // Lets work queued at the start run, so that a warning about the linked files at mere opening
    // would be seen here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(desktop.of_kind("warning").empty());
    tool().load(*window, work.file("a.json"));
    tool().load(*window, work.file("b.json"));
    std::vector<DesktopCall> told = desktop.of_kind("warning");
    // Two shows were loaded and both changed the list, yet only the first change brings the
    // warning.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Settings");
    EXPECT_EQ(told[0].text, QStringLiteral("The settings file ") + q(settings.file("recent.json")) +
                                QStringLiteral(" has more than one hard link. It is not "
                                               "overwritten, so that its other names keep it; "
                                               "changes to it (language, recent shows) are "
                                               "therefore not remembered."));
    EXPECT_EQ(read_bytes(settings.file("recent.json")), empty_list);

    choose_language(*window, "fr");
    choose_language(*window, "en");
    told = desktop.of_kind("warning");
    // Two language changes add a single warning, now for config.cfg: what was told is remembered
    // for each file separately.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].title, "Réglages");  // in the language just chosen
    EXPECT_TRUE(told[1].text.contains(q(settings.file("config.cfg")))) << told[1].text.toStdString();
    EXPECT_EQ(read_bytes(settings.file("config.cfg")), "language=en\n");
    EXPECT_TRUE(desktop.of_kind("error").empty());
}

// A config.cfg far larger than any settings file is damaged: it is not read (the window starts
// in its default language) and is named once.
TEST_P(WindowMenusTest, ADamagedSettingsFileIsNamedOnceAndNotRead)
{
    write_bytes(settings.file("config.cfg"), "language=en\n");
    // 200u << 20 is 209,715,200 bytes. The file still begins with a valid language=en, so the
    // German title below shows that not even its start was used.
    fs::resize_file(settings.file("config.cfg"), 200u << 20);  // sparse: nothing to write
    auto window = open_window();
    QCoreApplication::processEvents();
    std::vector<DesktopCall> told = desktop.of_kind("warning");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Einstellungen");  // German, the default
    EXPECT_TRUE(told[0].text.contains(q(settings.file("config.cfg")))) << told[0].text.toStdString();
    auto again = open_window();
    QCoreApplication::processEvents();
    // The count stays at one although a second window met the same file, so the warning is not
    // repeated for each window.
    EXPECT_EQ(desktop.of_kind("warning").size(), 1u);
}

TEST_P(WindowMenusTest, CtrlOneOpensTheLastShowAndTheOpenDialogStartsInItsFolder)
{
    fs::create_directories(work.file("shows"));
    const fs::path show = work.file("shows") / "gala.json";
    write_bytes(show, SHOW);
    auto window = open_window();
    window->activateWindow();
    // Shortcuts reach a window only while it is active, so the test waits for that before it sends
    // keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Before any show the toolkit chooses the folder, as without the list.
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(desktop.of_kind("open_file").size(), 1u);
    EXPECT_EQ(desktop.of_kind("open_file")[0].folder, QString());

    tool().load(*window, show);
    // A second window on the same settings folder has loaded nothing itself, so what Ctrl+1 opens
    // must come from the shared list.
    auto again = open_window();
    again->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(again.get()));
    QTest::keyClick(again.get(), Qt::Key_1, Qt::ControlModifier);
    auto* log = again->findChild<QPlainTextEdit*>(QStringLiteral("txt_log"));
    ASSERT_NE(log, nullptr);
    // The log is something all three tools have, so the path in it serves as the common sign that
    // the show was opened.
    EXPECT_TRUE(log->toPlainText().contains(q(show))) << log->toPlainText().toStdString();

    QTest::keyClick(again.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(desktop.of_kind("open_file").size(), 2u);
    EXPECT_EQ(desktop.of_kind("open_file")[1].folder, q(work.file("shows")));
}

// "Compare with..." lists what differs between any show file and the loaded show, names both
// files, says when nothing differs, refuses a file that is no show, and writes nothing.
TEST_P(WindowMenusTest, CompareWithListsTheDifferencesToTheLoadedShow)
{
    const fs::path show = work.file("gala.json");
    write_bytes(show, SHOW);
    auto window = open_window();
    QAction* compare = window->findChild<QAction*>(QStringLiteral("action_compare_with"));
    ASSERT_NE(compare, nullptr);
    // text() returns a copy, so removing the markers here leaves the action's own caption as it
    // is.
    EXPECT_EQ(compare->text().remove(QLatin1Char('&')), QStringLiteral("Compare with…"));
    compare->trigger();
    ASSERT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_EQ(desktop.of_kind("information")[0].text,
              "No show loaded: open a show first, then compare.");

    tool().load(*window, show);
    std::string older(SHOW);
    // Replaces the 14 characters of the Finale cue's duration, so the two files differ in exactly
    // one value, 31 against 30.
    older.replace(older.find("\"duration\": 30"), 14, "\"duration\": 31");
    const fs::path other = work.file("older.json");
    write_bytes(other, older);
    const fs::path same = work.file("same.json");
    // The same show laid out with indents: its bytes differ, so being reported as equal shows that
    // contents are compared and not bytes.
    write_bytes(same, json::to_indented(json::parse(SHOW)));
    const fs::path text = work.file("notes.json");
    write_bytes(text, "not a show");

    desktop.calls.clear();
    // The three triggers below take these in order: a differing show, an equal one and a file that
    // is no show. Clearing the earlier calls lets the counts start from zero.
    desktop.open_answers = {q(other), q(same), q(text)};
    compare->trigger();
    const std::vector<DesktopCall> lists = desktop.of_kind("show_changes");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].title, "Differences: " + q(other) + " → " + q(show));
    ASSERT_TRUE(lists[0].changes.has_value());
    ASSERT_EQ(lists[0].changes->size(), 1u);
    // The line gives the cue's position, its label, the field, the kind of change and both values.
    // The chosen file counts as the old side and the loaded show as the new, hence 31 before 30.
    EXPECT_EQ(change_tsv_line(lists[0].changes->front()),
              "2\t002  Finale\tduration\tchanged\t31\t30");
    EXPECT_EQ(desktop.of_kind("open_file")[0].folder, q(work.path()));

    compare->trigger();
    ASSERT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_EQ(desktop.of_kind("information")[0].text,
              q(same) + " and " + q(show) + " are equal: nothing differs.");
    compare->trigger();
    ASSERT_EQ(desktop.of_kind("error").size(), 1u);
    EXPECT_TRUE(desktop.of_kind("error")[0].text.startsWith("The file is not compared: "))
        << desktop.of_kind("error")[0].text.toStdString();
    EXPECT_EQ(read_bytes(show), SHOW);
    EXPECT_EQ(read_bytes(other), older);
}

// A show opened in one tool is offered by the others: they share the list.
TEST(WindowMenus, AShowOpenedInOneToolIsOfferedByTheOthers)
{
    TempDir settings;
    TempDir work;
    FakeDesktop desktop;
    write_bytes(work.file("gala.json"), SHOW);
    auto stamp = BLOCKSTAMP.make(desktop, settings.path());
    auto shuffle = SLOTSHUFFLE.make(desktop, settings.path());
    auto times = TIMEWRIGHT.make(desktop, settings.path());
    // All three windows are open before any show is loaded, so the other two can learn of it only
    // by reading the list again.
    for (QWidget* window : {stamp.get(), shuffle.get(), times.get()})
        window->show();
    TIMEWRIGHT.load(*times, work.file("gala.json"));

    for (QWidget* window : {stamp.get(), shuffle.get()}) {
        // The list is read again when the window becomes active (or its menu opens).
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        const std::vector<QAction*> recent = visible_recent_entries(*window);
        ASSERT_EQ(recent.size(), 1u);
        // The entry carries the full path as its data, apart from the caption with its number and
        // marker.
        EXPECT_EQ(recent[0]->data().toString(), q(work.file("gala.json")));
    }
    visible_recent_entries(*stamp)[0]->trigger();
    EXPECT_TRUE(app(*stamp).show_loaded());
}

TEST(WindowMenus, TheBatchSaveDialogStartsBesideTheLoadedShow)
{
    TempDir settings;
    TempDir work;
    FakeDesktop desktop;
    fs::create_directories(work.file("in"));
    write_bytes(work.file("in") / "gala.json", SHOW);
    auto window = SLOTSHUFFLE.make(desktop, settings.path());
    window->show();
    frame(*window).load_show(q(work.file("in") / "gala.json"));
    // No path is queued, so nothing gets saved; the folder offered by the dialog is recorded all
    // the same.
    dynamic_cast<slotshuffle::VelkinGroupRemapGUI&>(*window).save_as();
    ASSERT_EQ(desktop.of_kind("save_file").size(), 1u);
    EXPECT_EQ(desktop.of_kind("save_file")[0].folder, q(work.file("in")));
}

TEST(WindowMenus, AWindowOnlyOpenedAndClosedWritesNothing)
{
    TempDir settings;
    FakeDesktop desktop;
    for (const Tool* tool : {&BLOCKSTAMP, &TIMEWRIGHT, &SLOTSHUFFLE}) {
        auto window = tool->make(desktop, settings.path());
        window->show();
        // Runs what the windows queued while starting, so that a late write would also be caught
        // by the check at the end.
        QApplication::processEvents();
        window->close();
    }
    // The folder starts without even a config.cfg, so a language or list stored on opening or
    // closing would show up as a file.
    EXPECT_TRUE(fs::is_empty(settings.path()));
}

TEST(WindowMenus, BlockstampKeepsItsMinimumSizeWithTheMenuBar)
{
    TempDir settings;
    FakeDesktop desktop;
    auto window = BLOCKSTAMP.make(desktop, settings.path());
    window->show();
    QApplication::processEvents();
    // The menu bar takes up height, so this fails if its space is added to the window's minimum or
    // another widget grows.
    EXPECT_EQ(window->minimumSizeHint(), QSize(980, 680));
}

// The menu titles take keys that no other caption of the window has, in every language, and the
// File menu's entries keys of their own.
TEST(WindowMenus, MenuTitlesTakeMnemonicsNoOtherCaptionHas)
{
    for (const char* code : {"de", "en", "fr", "es"}) {
        TempDir settings;
        FakeDesktop desktop;
        write_bytes(settings.file("config.cfg"), std::string("language=") + code + "\n");
        for (const Tool* tool : {&BLOCKSTAMP, &TIMEWRIGHT, &SLOTSHUFFLE}) {
            SCOPED_TRACE(std::string(code) + " " + tool->name);
            auto window = tool->make(desktop, settings.path());
            // Maps each key to the caption that took it first, so a clash can name both. Captions
            // without a mnemonic are passed over, as several of them do not conflict.
            std::map<QKeySequence, QString> owner;
            const auto claim = [&](const QString& text) {
                const QKeySequence key = QKeySequence::mnemonic(text);
                if (key.isEmpty())
                    return;
                const auto [it, inserted] = owner.emplace(key, text);
                EXPECT_TRUE(inserted) << key.toString().toStdString() << ": "
                                      << it->second.toStdString() << ", " << text.toStdString();
            };
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (!button->objectName().endsWith(QLatin1String("_toggle")))
                    claim(button->text());
            // A label's mnemonic works only through its buddy, so labels without one claim no key.
            for (QLabel* label : window->findChildren<QLabel*>())
                if (label->buddy() != nullptr)
                    claim(label->text());
            QMenuBar* bar = menus_of(*window).menu_bar();
            // File and Presets; blockstamp's Edit (its undo) between them.
            ASSERT_EQ(bar->actions().size(), tool == &BLOCKSTAMP ? 3 : 2);
            for (QAction* title : bar->actions()) {
                // On failure the message lists all captions that already hold a key, which helps
                // in finding a free letter for the translation.
                EXPECT_FALSE(QKeySequence::mnemonic(title->text()).isEmpty())
                    << title->text().toStdString() << " " << [&] {
                           std::string all;
                           for (const auto& [key, text] : owner)
                               all += text.toStdString() + " | ";
                           return all;
                       }();
                claim(title->text());
            }
            std::set<QKeySequence> file_keys;
            for (QAction* item : menus_of(*window).file_menu()->actions()) {
                if (!item->isSeparator()) {
                    // insert() reports false for a key already in the set. An empty key counts as
                    // a value too, so a second entry without a mnemonic fails as well.
                    EXPECT_TRUE(file_keys.insert(QKeySequence::mnemonic(item->text())).second)
                        << item->text().toStdString();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, WindowMenusTest,
                         ::testing::Values(&BLOCKSTAMP, &TIMEWRIGHT, &SLOTSHUFFLE),
                         [](const ::testing::TestParamInfo<const Tool*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace
}  // namespace velkin
