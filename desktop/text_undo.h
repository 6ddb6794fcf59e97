// SPDX-License-Identifier: MIT
// The text fields' own undo and a window's undo of its last action under one key (Ctrl+Z).
//
// An action that saved (an apply) or replaced the show (a load) is a commit point: the window
// ends every text field's undo history there, so what was typed before it can no longer be
// undone field by field. While the focused field has nothing of its own to undo, the undo key
// goes on to the window's shortcut: Ctrl+Z right after an apply reaches the apply's undo wherever
// the focus is, and typing after the apply is undone by the field first, as usual.
#pragma once

class QWidget;

namespace velkin {

// Ends the undo history of every text field of the window (entries, text areas, the entries of
// spin boxes and editable lists); their texts, cursors and selections stay.
void end_text_undo_histories(QWidget& window);

// Lets the undo key pass from a focused text field of the window that has nothing to undo to the
// window's own shortcut. One watcher per window, covering fields made later too; it goes with the
// window. Call it once.
void pass_spent_undo_key_to_window(QWidget& window);

}  // namespace velkin
