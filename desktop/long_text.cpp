// SPDX-License-Identifier: MIT
#include "desktop/long_text.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace velkin {

namespace {

// Packs a long text into few document blocks by turning line feeds into line separators, and sets
// the blocks' line counts while the document reports the change. The counts gathered during
// joining reach the counting step through a connection that lives for a single setPlainText()
// call, so the text of the blocks need not be read back.
constexpr int LINES_PER_BLOCK = 64;

}  // namespace

std::vector<int> join_lines_into_blocks(QString& text, int max_lines, bool blank_line_ends_block)
{
    std::vector<int> block_lines;
    int lines_in_block = 1;
    bool previous_was_line_feed = false;
    for (QChar& c : text) {
        if (c != QLatin1Char('\n')) {
            previous_was_line_feed = false;
            continue;
        }
        // With max_lines 2, "a\nb\nc" keeps its second line feed, because the block already holds
        // two lines there, and the result is {2, 1}.
        if ((blank_line_ends_block && previous_was_line_feed) || lines_in_block >= max_lines) {
            block_lines.push_back(lines_in_block);
            lines_in_block = 1;
        } else {
            c = QChar::LineSeparator;
            ++lines_in_block;
        }
        previous_was_line_feed = true;
    }
    block_lines.push_back(lines_in_block);
    return block_lines;
}

void count_block_lines(QTextDocument& document, int from, int length,
                       const std::vector<int>* known)
{
    // If the span reaches past the document, this block is invalid and the loop runs to the final
    // block instead.
    const QTextBlock last = document.findBlock(from + length);
    std::size_t index = 0;
    for (QTextBlock block = document.findBlock(from); block.isValid(); block = block.next()) {
        // The first block may have held text before the span; the known counts start at the
        // span's beginning, so they only hold for it when the span starts the block.
        const bool use_known = known != nullptr && index < known->size() &&
                               (index > 0 || block.position() == from);
        block.setLineCount(use_known ? (*known)[index]
                                     : static_cast<int>(block.text().count(QChar::LineSeparator)) + 1);
        ++index;
        if (block == last)
            break;
    }
}

void set_long_plain_text(QPlainTextEdit& pane, QString text)
{
    const std::vector<int> block_lines = join_lines_into_blocks(text, LINES_PER_BLOCK, false);
    QTextDocument* document = pane.document();
    // The lambda refers to the local block_lines, so the connection must be gone before this
    // function returns.
    const QMetaObject::Connection counting =
        QObject::connect(document, &QTextDocument::contentsChange, &pane,
                         [document, &block_lines](int from, int /*removed*/, int added) {
                             count_block_lines(*document, from, added, &block_lines);
                         });
    pane.setPlainText(text);
    QObject::disconnect(counting);
}

}  // namespace velkin
