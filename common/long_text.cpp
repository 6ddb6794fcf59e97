/*
 * Loads long text into a plain text pane with fewer blocks, by turning most line feeds into line
 * separators. Each block then holds several lines, so its line count is set from its separators
 * while the document is being filled.
 */
#include "long_text.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace velkin {

namespace {

constexpr int LINES_PER_BLOCK = 64;

}  // namespace

void join_lines_into_blocks(QString& text, int max_lines, bool blank_line_ends_block)
{
    int lines_in_block = 1;
    bool previous_was_line_feed = false;
    for (QChar& c : text) {
        if (c != QLatin1Char('\n')) {
            previous_was_line_feed = false;
            continue;
        }
        // With max_lines 2, a, b, c, d become two blocks, a+b and c+d.
        if ((blank_line_ends_block && previous_was_line_feed) || lines_in_block >= max_lines) {
            lines_in_block = 1;
        } else {
            c = QChar::LineSeparator;
            ++lines_in_block;
        }
        previous_was_line_feed = true;
    }
}

void count_block_lines(QTextDocument& document, int from, int length)
{
    // Past the end this is an invalid block, and the loop runs to the document's last one.
    const QTextBlock last = document.findBlock(from + length);
    for (QTextBlock block = document.findBlock(from); block.isValid(); block = block.next()) {
        block.setLineCount(static_cast<int>(block.text().count(QChar::LineSeparator)) + 1);
        if (block == last)
            break;
    }
}

void set_long_plain_text(QPlainTextEdit& pane, QString text)
{
    join_lines_into_blocks(text, LINES_PER_BLOCK, false);
    QTextDocument* document = pane.document();
    // Must be connected before setPlainText, whose change signal triggers the counting.
    const QMetaObject::Connection counting =
        QObject::connect(document, &QTextDocument::contentsChange, &pane,
                         [document](int from, int /*removed*/, int added) {
                             count_block_lines(*document, from, added);
                         });
    pane.setPlainText(text);
    QObject::disconnect(counting);
}

}  // namespace velkin
