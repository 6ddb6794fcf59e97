// SPDX-License-Identifier: MIT
// Developer tool, not a test: grabs both batch tool windows offscreen, with a small show loaded,
// in German and English, as PNG files for a look at the layout.
//   batch_screenshots <output folder> <folder holding de.cfg, en.cfg, ...>
#include "fake_desktop.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "slotshuffle_window.h"
#include "timewright_window.h"
#include "userfiles/qt_paths.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// The six cues differ in shape: one lasts -1, one has no transition, one has no name and a plain
// string as its transition, and the last has a transition without a type. Umlauts and ß put
// non-ASCII text into both windows.
const char* const SAMPLE_SHOW = R"({"show": {"name": "Sommerfest 2026", "ID": "SF-26",
  "description": "Hauptbühne, Abendblock", "patternCue": [
  {"name": "Einlass", "duration": -1, "transition": {"type": "NONE", "duration": 0}},
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2}},
  {"name": "Strophe", "duration": 45.5},
  {"duration": 30, "transition": "CUT"},
  {"name": "Refrain groß", "duration": 60, "transition": {"type": "FADE", "duration": 4}},
  {"name": "Finale", "duration": 120, "transition": {"duration": 1}}
]}})";

void write_text(const std::filesystem::path& file, const std::string& text)
{
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the next step reads it. Binary mode keeps each \n as one byte on every platform.
    std::ofstream(file, std::ios::binary) << text;
}

void grab(QWidget& window, const std::filesystem::path& file)
{
    window.show();
    // Lets the pending layout and paint events run, so the picture and the printed size show the
    // window after it was laid out.
    QApplication::processEvents();
    if (!window.grab().save(velkin::to_qstring(file)))
        std::cerr << "cannot write " << file << "\n";
    else
        std::cout << file.string() << " " << window.width() << "x" << window.height() << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which chooses its platform plugin while it is
    // constructed. A value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: batch_screenshots <output folder> <language file folder>\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::filesystem::path languages = argv[2];
    std::filesystem::create_directories(out);

    // Holds the settings, language files and show of this run and is removed when main returns.
    QTemporaryDir temp;
    const std::filesystem::path program_dir = velkin::to_path(temp.path());
    for (const char* code : {"de", "en", "fr", "es"}) {
        const auto file = languages / (std::string(code) + ".cfg");
        // A language without a file is skipped.
        if (std::filesystem::exists(file))
            std::filesystem::copy_file(file, program_dir / (std::string(code) + ".cfg"));
    }
    write_text(program_dir / "show.json", SAMPLE_SHOW);
    const QString show = velkin::to_qstring(program_dir / "show.json");

    for (const char* code : {"de", "en"}) {
        // Written before the windows of this pass are built, because they take their start-up
        // language from it.
        write_text(program_dir / "config.cfg", std::string("language=") + code + "\n");
        velkin::testing::FakeDesktop desktop;
        {
            // Each window has its own block, so this one is destroyed before the next is built on
            // the same desktop and folder.
            velkin::timewright::VelkinDurationTransitionTool window(desktop, program_dir);
            window.load_show(show);
            grab(window, out / (std::string("timewright_") + code + ".png"));
        }
        {
            velkin::slotshuffle::VelkinGroupRemapGUI window(desktop, program_dir);
            window.load_show(show);
            grab(window, out / (std::string("slotshuffle_") + code + ".png"));
        }
    }
    return 0;
}
