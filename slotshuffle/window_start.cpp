// SPDX-License-Identifier: MIT
// The start of slotshuffle's window, built as the module the program loads when a window opens
// (common/window_module.h): the application object, the window, and the show named on the
// command line.
#include "opening_size.h"
#include "qt_desktop.h"
#include "resource_dir.h"
#include "slotshuffle_window.h"
#include "window_icon.h"
#include "window_module.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QStyleFactory>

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
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && !arguments.at(1).isEmpty())
        window.open_source(QFileInfo(arguments.at(1)).absoluteFilePath());
    return app.exec();
}
