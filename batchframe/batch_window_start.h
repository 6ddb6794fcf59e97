// SPDX-License-Identifier: MIT
// The start of a batch tool's window module (cli/window_module.h): the application object in
// the tools' common look, the window, and the show named on the command line.
#pragma once

#include "cli/headless.h"
#include "desktop/opening_size.h"
#include "desktop/qt_desktop.h"
#include "desktop/window_icon.h"
#include "userfiles/resource_dir.h"

#include <QApplication>
#include <QString>
#include <QStyleFactory>

#include <optional>

namespace velkin::batchframe {

// Runs the tool's window until it closes. `app_id` names its desktop entry and its icon.
template <class Window>
int run_batch_window(int argc, char** argv, const QString& app_id)
{
    QApplication app(argc, argv);
    // Ties the running window to its menu entry (and so its icon) on desktops that ask.
    QGuiApplication::setDesktopFileName(app_id);
    QApplication::setWindowIcon(window_icon(QStringLiteral(":/icons/") + app_id +
                                            QStringLiteral(".png")));
    // Fusion: Qt's plain cross-platform look, the same in all three tools.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    QtDesktop desktop;
    Window window(desktop, resource_directory(), settings_directory());
    window.resize(opening_size(window, screen_room()));
    window.show();
    if (const std::optional<QString> show = headless::window_start_show(argc, argv))
        window.open_source(*show);
    return app.exec();
}

}  // namespace velkin::batchframe
