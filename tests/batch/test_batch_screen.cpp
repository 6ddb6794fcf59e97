// SPDX-License-Identifier: MIT
// Both batch tools on laptop screens, with the shipped language files: at their minimum size, and
// on a 1366 x 768 and a 1280 x 800 screen less the title bar and a desktop panel, every control
// is whole and inside the window and the text areas keep three lines, in every language, with
// the offscreen font, the 11-point font many laptop desktops use and a large 13-point one.
#include "desktop/opening_size.h"
#include "fake_desktop.h"
#include "screen_fit.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_window.h"

#include <QApplication>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace velkin {
namespace {

using testing::ApplicationFontSize;
using testing::describe;
using testing::FakeDesktop;
using testing::TempDir;
using testing::write_bytes;

// Screen sizes less about 70 pixels of title bar and panel.
const QSize SCREENS[] = {{1366, 698}, {1280, 730}};

const char* const SHOW = R"({"show": {"name": "Sommerfest", "ID": "SF-26",
  "description": "Hauptbühne, Abendblock", "patternCue": [
  {"name": "Einlass", "duration": -1, "transition": {"type": "NONE", "duration": 0}},
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2}}
]}})";

using WindowFactory = std::function<std::unique_ptr<batchframe::BatchToolFrame>(
    Desktop&, const std::filesystem::path& program_dir, const std::filesystem::path& settings)>;

struct Tool {
    const char* name;
    WindowFactory make;
};

const Tool TOOLS[] = {
    {"timewright",
     [](Desktop& desktop, const std::filesystem::path& dir, const std::filesystem::path& settings) {
         return std::make_unique<timewright::VelkinDurationTransitionTool>(desktop, dir, settings);
     }},
    {"slotshuffle",
     [](Desktop& desktop, const std::filesystem::path& dir, const std::filesystem::path& settings) {
         return std::make_unique<slotshuffle::VelkinGroupRemapGUI>(desktop, dir, settings);
     }},
};

const char* const CODES[] = {"de", "en", "fr", "es"};

class LaptopScreen
    : public ::testing::TestWithParam<std::tuple<const Tool*, const char*, int>> {};

INSTANTIATE_TEST_SUITE_P(
    ToolsLanguagesFonts, LaptopScreen,
    ::testing::Combine(::testing::Values(&TOOLS[0], &TOOLS[1]), ::testing::ValuesIn(CODES),
                       ::testing::Values(0, 11, 13)),
    [](const auto& info) {
        const int points = std::get<2>(info.param);
        return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param) + "_" +
               (points > 0 ? std::to_string(points) + "pt" : "default");
    });

TEST_P(LaptopScreen, ShowsEveryControlWholeOnSmallScreensAndAtItsMinimum)
{
    const auto [tool, code, points] = GetParam();
    const ApplicationFontSize font(points);
    TempDir settings;
    FakeDesktop desktop;
    write_bytes(settings.file("config.cfg"), std::string("language=") + code + "\n");
    write_bytes(settings.file("show.json"), SHOW);
    const auto window = tool->make(desktop, std::filesystem::path(VELKIN_SOURCE_DIR) / "resources",
                                   settings.path());
    window->open_source(QString::fromStdString(settings.file("show.json").string()));
    ASSERT_TRUE(window->show_loaded());

    for (const QSize& screen : SCREENS) {
        SCOPED_TRACE(describe(screen));
        // Opened as the program opens it on that screen.
        window->resize(opening_size(*window, screen));
        window->show();
        testing::settle_layouts();
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(window->rect()))
            << describe(window->size());
        testing::expect_every_part_shown(*window);
        // Maximised.
        window->resize(screen);
        testing::settle_layouts();
        EXPECT_EQ(window->size(), screen) << describe(window->size());
        testing::expect_every_part_shown(*window);
    }
    SCOPED_TRACE("minimum");
    window->resize(1, 1);
    testing::settle_layouts();
    EXPECT_LE(window->width(), SCREENS[1].width());
    testing::expect_every_part_shown(*window);
}

}  // namespace
}  // namespace velkin
