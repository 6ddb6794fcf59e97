// SPDX-License-Identifier: MIT
// Long texts in a plain text pane: lines joined into blocks read, copy and scroll as plain lines.
#include "desktop/long_text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkin {
namespace {

const QChar LS = QChar::LineSeparator;

TEST(LongText, JoinsLinesIntoBlocksAndCountsTheirLines)
{
    const struct {
        const char* name;
        QString text;
        int max_lines;
        bool blank_line_ends_block;
        QString joined;
        std::vector<int> block_lines;
    } cases[] = {
        {"empty", "", 4, false, "", {1}},
        {"no line feed", "abc", 4, false, "abc", {1}},
        {"under the limit", "a\nb\nc\n", 4, false, QString("a") + LS + "b" + LS + "c" + LS, {4}},
        {"at the limit", "a\nb\nc\nd\ne", 3, false,
         QString("a") + LS + "b" + LS + "c\nd" + LS + "e", {3, 2}},
        {"entries", "a\nb\n\nc\n\n", 64, true, QString("a") + LS + "b" + LS + "\nc" + LS + "\n",
         {3, 2, 1}},
        {"blank lines kept without entries", "a\n\nb", 64, false,
         QString("a") + LS + LS + "b", {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.text;
        EXPECT_EQ(join_lines_into_blocks(text, c.max_lines, c.blank_line_ends_block),
                  c.block_lines);
        EXPECT_EQ(text, c.joined);
    }
}

TEST(LongText, APaneShowsReturnsAndScrollsTheTextAsPlainLines)
{
    QString text;
    for (int line = 0; line < 1000; ++line)
        text += QStringLiteral("line %1\n").arg(line);
    QPlainTextEdit pane;
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.resize(300, 200);
    pane.show();
    set_long_plain_text(pane, text);

    EXPECT_EQ(pane.toPlainText(), text);
    EXPECT_LT(pane.document()->blockCount(), 100);
    int lines = 0;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.lineCount(), static_cast<int>(block.text().count(LS)) + 1);
        lines += block.lineCount();
    }
    EXPECT_EQ(lines, 1001);  // the empty line after the last line feed too
    // The scroll bar reaches the last line without the pane having laid out every block.
    EXPECT_GE(pane.verticalScrollBar()->maximum(), 1001 - 20);
}

}  // namespace
}  // namespace velkin
