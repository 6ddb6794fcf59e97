// SPDX-License-Identifier: MIT
// The size a tool's main window opens at: the size its content asks for, within the room the
// screen leaves. On a laptop screen the window so stays on the screen, and its field rows scroll
// and its long hints wrap instead; on a large screen it shows everything at once.
#pragma once

#include <QSize>

class QWidget;

namespace velkin {

// The window's natural size within `room`; a window is never made smaller than its minimum.
QSize opening_size(const QWidget& window, const QSize& room);

// The primary screen's free area (without panels) less a title bar; an empty size without a
// screen, which leaves the natural size alone.
QSize screen_room();

}  // namespace velkin
