// SPDX-License-Identifier: MIT
// The mouse wheel over a scrolled area of a window scrolls it. A slider, drop-down list or spin box
// inside the area takes the wheel only while it has the keyboard focus (given by Tab or a click,
// never by the wheel itself); otherwise the wheel goes on to the area. So turning the wheel to
// scroll past a control never changes its value, as in well-made Qt programs.
#pragma once

class QWidget;

namespace velkin {

// Applies the rule above to every such control inside a scrolled area of the window (its text
// panes and its scrolling rows). Call it once the window's widgets exist.
void keep_wheel_for_scrolling(QWidget& window);

}  // namespace velkin
