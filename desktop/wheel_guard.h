// SPDX-License-Identifier: MIT
// The mouse wheel never changes a value the user did not pick to change. A slider, drop-down
// list or spin box of a window takes the wheel only while it has the keyboard focus (given by
// Tab or a click, never by the wheel itself); otherwise the wheel goes on to what holds it, so a
// scrolled area scrolls and anything else stays as it is, as in well-made Qt programs.
#pragma once

class QWidget;

namespace velkin {

// Applies the rule above to every such control of the window: those it holds now and those it is
// given later (field rows made for a loaded show). One guard, watching the application's events
// for the window's controls; it goes with the window. Call it once per window.
void keep_wheel_for_scrolling(QWidget& window);

}  // namespace velkin
