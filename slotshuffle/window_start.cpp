// SPDX-License-Identifier: MIT
// The start of slotshuffle's window, built as the module the program loads when a window opens
// (common/window_module.h): the application object, the window, and the show named on the
// command line.
#include "headless.h"
#include "opening_size.h"
#include "qt_desktop.h"
#include "resource_dir.h"
#include "slotshuffle_window.h"
#include "window_icon.h"
#include "window_module.h"

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>

#include <optional>

int velkin_window_main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Ties the running window to its menu entry (and so its icon) on desktops that ask.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velkintools.slotshuffle"));
    QApplication::setWindowIcon(
        velkin::window_icon(QStringLiteral(":/icons/org.velkintools.slotshuffle.png")));
    // Fusion: Qt's plain cross-platform look, the same in all three tools.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    velkin::QtDesktop desktop;
    velkin::slotshuffle::VelkinGroupRemapGUI window(desktop, velkin::resource_directory(),
                                                    velkin::settings_directory());
    window.resize(velkin::opening_size(window, velkin::screen_room()));
    window.show();
    if (const std::optional<QString> show = velkin::headless::window_start_show(argc, argv))
        window.open_source(*show);
    return app.exec();
}
