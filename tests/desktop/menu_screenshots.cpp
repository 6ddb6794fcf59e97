// SPDX-License-Identifier: MIT
// Developer tool, not a test: the menus of the three windows as the user sees them, for a look
// at their texts and sizes. Needs a real display, as a popup menu is a window of its own:
//   xvfb-run -a -s "-screen 0 1366x768x24" menu_screenshots [--size WxH] <folder> <code>...
// Each window opens at the given size (the screen's by default) in each language asked for,
// with a show loaded, two presets, a damaged preset file and three recent shows (one of them
// gone); for each menu it saves a grab of the whole screen with the menu and a submenu open:
// File with "Recent shows", Presets with "Manage" and "Rename".
#include "app.h"
#include "blockstamp_preset.h"
#include "desktop/window_menus.h"
#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "slotshuffle_preset.h"
#include "slotshuffle_window.h"
#include "timewright_preset.h"
#include "timewright_window.h"
#include "userfiles/presets.h"
#include "userfiles/qt_paths.h"
#include "userfiles/recent_shows.h"
#include "userfiles/settings.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const SAMPLE_SHOW = R"({"show": {"name": "Sommerfest 2026", "ID": "SF-26",
  "patternCue": [
  {"name": "Einlass", "duration": -1, "transition": {"type": "NONE", "duration": 0},
   "params": {"brightness": 0.8, "shape": "RANDOM"}},
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2},
   "params": {"brightness": 1.0}, "secondaryParams": {"speed": 0.25}}
]}})";

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

void close_popups()
{
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        settle();
    }
}

void grab_screen(const fs::path& file)
{
    settle();
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(velkin::to_qstring(file)))
        std::cerr << "cannot write " << file << "\n";
    else
        std::cout << file.string() << "\n";
}

// Opens the menu and then the submenus named, one inside the other, as the mouse would, and
// grabs the screen. Each submenu is looked up once its menu is open: the Presets menu makes its
// entries anew when it opens.
void grab_menus(QWidget& window, QMenu* menu, const std::vector<const char*>& submenus,
                const fs::path& file)
{
    QMenuBar* bar = window.findChild<velkin::WindowMenus*>()->menu_bar();
    bar->setActiveAction(menu->menuAction());
    settle();
    for (const char* name : submenus) {
        QMenu* submenu = menu->findChild<QMenu*>(QLatin1String(name));
        if (submenu == nullptr) {
            std::cerr << "no submenu " << name << "\n";
            break;
        }
        menu->setActiveAction(submenu->menuAction());
        settle();
        menu = submenu;
    }
    grab_screen(file);
    close_popups();
}

void grab_window_menus(QWidget& window, const fs::path& out, const std::string& name)
{
    const velkin::WindowMenus& menus = *window.findChild<velkin::WindowMenus*>();
    grab_menus(window, menus.file_menu(), {"menu_recent_shows"}, out / (name + "_file.png"));
    grab_menus(window, menus.presets_menu(), {"menu_preset_manage", "menu_preset_rename"},
               out / (name + "_presets.png"));
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    QSize size = QGuiApplication::primaryScreen()->size();
    int first = 1;
    if (argc > 3 && std::string(argv[1]) == "--size") {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        size = parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
        first = 3;
    }
    if (!size.isValid() || argc < first + 2) {
        std::cerr << "usage: menu_screenshots [--size WIDTHxHEIGHT] <output folder> <code>...\n";
        return 2;
    }
    const fs::path out = argv[first];
    fs::create_directories(out);
    const fs::path resources = fs::path(VELKIN_SOURCE_DIR) / "resources";

    QTemporaryDir temp;
    const fs::path settings = velkin::to_path(temp.path());
    fs::create_directories(settings / "Shows" / "Tournee");
    const fs::path show = settings / "Shows" / "Tournee" / "Sommerfest 2026.json";
    write_file(show, SAMPLE_SHOW);
    write_file(settings / "Shows" / "Clubnacht.json", SAMPLE_SHOW);
    velkin::recent::remember_recent_show(settings, settings / "Shows" / "Alt" / "Gala 2025.json");
    velkin::recent::remember_recent_show(settings, settings / "Shows" / "Clubnacht.json");

    const std::vector<std::string> patterns =
        velkin::blockstamp::load_pattern_id_options(resources);
    using velkin::presets::make_preset;
    using velkin::presets::preset_folder;
    using velkin::presets::save_preset;
    for (const char* name : {"Festival Look", "Fades für TV"}) {
        save_preset(preset_folder(settings, "blockstamp"), "blockstamp",
                    make_preset("blockstamp", name,
                                velkin::blockstamp::preset_settings_json(
                                    velkin::blockstamp::initial_preset_settings(patterns))));
        save_preset(preset_folder(settings, "timewright"), "timewright",
                    make_preset("timewright", name,
                                velkin::timewright::preset_settings_json({})));
        save_preset(preset_folder(settings, "slotshuffle"), "slotshuffle",
                    make_preset("slotshuffle", name,
                                velkin::slotshuffle::preset_settings_json({2, 1, 3, 4})));
    }
    for (const char* tool : {"blockstamp", "timewright", "slotshuffle"})
        write_file(preset_folder(settings, tool) / "vom Laptop.json", "{ kaputt");

    const std::string size_text =
        std::to_string(size.width()) + "x" + std::to_string(size.height());
    velkin::testing::FakeDesktop desktop;
    for (int i = first + 1; i < argc; ++i) {
        const std::string code = argv[i];
        write_file(settings / "config.cfg", "language=" + code + "\n");
        const std::string suffix = "_" + code + "_" + size_text;
        using Make = std::function<std::unique_ptr<QWidget>()>;
        const std::vector<std::pair<std::string, Make>> tools = {
            {"blockstamp",
             [&]() -> std::unique_ptr<QWidget> {
                 auto window = std::make_unique<velkin::blockstamp::App>(
                     velkin::blockstamp::load_lang(resources, velkin::read_config_lang(settings)),
                     desktop, resources, patterns, settings);
                 window->load_show_file(velkin::to_qstring(show));
                 return window;
             }},
            {"timewright",
             [&]() -> std::unique_ptr<QWidget> {
                 auto window = std::make_unique<velkin::timewright::VelkinDurationTransitionTool>(
                     desktop, resources, settings);
                 window->open_source(velkin::to_qstring(show));
                 return window;
             }},
            {"slotshuffle",
             [&]() -> std::unique_ptr<QWidget> {
                 auto window = std::make_unique<velkin::slotshuffle::VelkinGroupRemapGUI>(
                     desktop, resources, settings);
                 window->open_source(velkin::to_qstring(show));
                 return window;
             }},
        };
        for (const auto& [name, make] : tools) {
            std::unique_ptr<QWidget> window = make();
            window->move(0, 0);
            window->resize(size);
            window->show();
            window->activateWindow();
            settle();
            grab_window_menus(*window, out, name + suffix);
        }
    }
    return 0;
}
