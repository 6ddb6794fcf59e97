// SPDX-License-Identifier: MIT
// Long texts of many short lines in a plain text pane.
//
// A text document spends nearly all of a rebuild creating one block per line. So lines are joined
// into blocks by line separators, which the pane shows as line breaks and toPlainText() returns as
// line feeds; the text reads and copies as before.
#pragma once

#include <QString>

#include <vector>

class QPlainTextEdit;
class QTextDocument;

namespace velkin {

// Turns line feeds into line separators so that a block holds up to max_lines lines; with
// blank_line_ends_block, the line feed after a blank line always starts a new block (one entry of
// a list per block). Returns the lines of each block the text makes, its last one included.
std::vector<int> join_lines_into_blocks(QString& text, int max_lines, bool blank_line_ends_block);

// Unwrapped, a block takes one line per line separator and one more: setting that before the
// pane lays the blocks out gives the scroll bar its whole range at once, where it would otherwise
// count each block not yet shown as a single line. For the blocks of the given span; with
// `known`, the counts join_lines_into_blocks returned for the text just put there (it spares
// reading every block's text back).
void count_block_lines(QTextDocument& document, int from, int length,
                       const std::vector<int>* known = nullptr);

// setPlainText for an unwrapped pane and a text of many lines: the same text, shown and returned
// alike, put in far faster.
void set_long_plain_text(QPlainTextEdit& pane, QString text);

}  // namespace velkin
