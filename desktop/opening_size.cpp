// SPDX-License-Identifier: MIT
#include "desktop/opening_size.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velkin {

namespace {

// Height of a typical window title bar, which the free area still has to hold.
constexpr int TITLE_BAR = 40;

}  // namespace

QSize opening_size(const QWidget& window, const QSize& room)
{
    const QSize natural = window.sizeHint();
    return room.isEmpty() ? natural : natural.boundedTo(room);
}

QSize screen_room()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    return screen->availableSize() - QSize(0, TITLE_BAR);
}

}  // namespace velkin
