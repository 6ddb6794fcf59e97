// SPDX-License-Identifier: MIT
// A program's window icon, read from its image file only when something asks for a picture of it:
// platforms that show a window's icon ask as the window is made (X11 sends it to the window
// manager), the others never do (Wayland, where the desktop file names the icon, and offscreen),
// and there the start decodes no image at all.
#pragma once

#include <QIcon>
#include <QString>

namespace velkin {

// The icon in the image file `path` (a resource path such as ":/icons/x.png" or a file).
QIcon window_icon(const QString& path);

}  // namespace velkin
