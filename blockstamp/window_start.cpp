// SPDX-License-Identifier: MIT
// The start of blockstamp's window, built as the module the program loads when a window opens
// (cli/window_module.h): the application object, the start-up data (pattern choices, the
// remembered language), the window, and the show named on the command line.
#include "app.h"
#include "cli/headless.h"
#include "cli/window_module.h"
#include "desktop/opening_size.h"
#include "desktop/qt_desktop.h"
#include "desktop/window_icon.h"
#include "fields.h"
#include "lang.h"
#include "userfiles/resource_dir.h"
#include "userfiles/settings.h"

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>

#include <optional>
#include <string>
#include <utility>
#include <vector>

int velkin_window_main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Ties the running window to its menu entry (and so its icon) on desktops that ask.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velkintools.blockstamp"));
    QApplication::setWindowIcon(
        velkin::window_icon(QStringLiteral(":/icons/org.velkintools.blockstamp.png")));

    const std::filesystem::path resources = velkin::resource_directory();
    // Installed, the data folder is read-only and the settings live in the user's folder.
    const std::filesystem::path settings = velkin::settings_directory();
    // The pattern choices are fixed for the whole run, before any window exists.
    std::vector<std::string> pattern_id_options =
        velkin::blockstamp::load_pattern_id_options(resources);

    // The same plain look on every desktop, where the style is there; otherwise the default.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));

    velkin::blockstamp::Lang lang =
        velkin::blockstamp::load_lang(resources, velkin::read_config_lang(settings, "de"));

    velkin::QtDesktop desktop;
    velkin::blockstamp::App window(std::move(lang), desktop, resources,
                                   std::move(pattern_id_options), settings);
    window.resize(velkin::opening_size(window, velkin::screen_room()));
    window.show();
    if (const std::optional<QString> show = velkin::headless::window_start_show(argc, argv))
        window.load_show_file(*show);
    QApplication::exec();
    return 0;
}
