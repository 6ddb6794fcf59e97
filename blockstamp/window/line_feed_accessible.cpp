// SPDX-License-Identifier: MIT
#include "line_feed_accessible.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>
#include <tuple>
#include <utility>

namespace velkin::blockstamp {

namespace {

// Lets screen readers read a plain text pane as lines ended by line feeds, whatever separators its
// document uses. A pane opts in through a dynamic property, and the factory given to QAccessible
// builds the interface object for panes that carry it. Queries by offset go through unit_at or
// unit_next_to, which find the edges of a line with line_start and line_feed_at_or_after, and the
// resulting range is read with text(start, end), where separators become line feeds. A separator
// and a line feed are one character each, so offsets need no translation. Nothing is cached: the
// calls ask the pane's document or caret afresh.
const char* const READ_WITH_LINE_FEEDS = "velkin_read_with_line_feeds";

// Returning null lets Qt go on to its other factories, so panes without the property, and objects
// of other classes, keep their usual interface.
QAccessibleInterface* line_feed_factory(const QString& /*class_name*/, QObject* object)
{
    auto* pane = qobject_cast<QPlainTextEdit*>(object);
    if (pane != nullptr && pane->property(READ_WITH_LINE_FEEDS).toBool())
        return new LineFeedTextAccessible(pane);
    return nullptr;
}

bool is_line_separator(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

}  // namespace

void read_with_line_feeds(QPlainTextEdit* pane)
{
    // The initialiser of a local static runs once, so the first call registers the factory and
    // later calls only mark their pane.
    static const bool installed = [] {
        QAccessible::installFactory(&line_feed_factory);
        return true;
    }();
    (void)installed;
    pane->setProperty(READ_WITH_LINE_FEEDS, true);
}

LineFeedTextAccessible::LineFeedTextAccessible(QPlainTextEdit* pane)
    : QAccessibleWidget(pane, QAccessible::EditableText)
{
}

QPlainTextEdit* LineFeedTextAccessible::pane() const
{
    // The cast holds because the constructor takes nothing but a QPlainTextEdit.
    return static_cast<QPlainTextEdit*>(widget());
}

void* LineFeedTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The pointer must become the exact base before it turns into void*: each base has its own
    // address within the object, and the caller casts back to that base.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    // Asked at each call, so the editing interface comes and goes with the pane's read-only state.
    if (type == QAccessible::EditableTextInterface && !pane()->isReadOnly())
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineFeedTextAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.readOnly = pane()->isReadOnly();
    state.editable = !pane()->isReadOnly();
    state.selectableText = true;
    return state;
}

QString LineFeedTextAccessible::text(QAccessible::Text kind) const
{
    // toPlainText already turns both kinds of separator into line feeds, so it agrees with
    // text(start, end).
    if (kind == QAccessible::Value)
        return pane()->toPlainText();
    return QAccessibleWidget::text(kind);
}

void LineFeedTextAccessible::selection(int index, int* start, int* end) const
{
    *start = *end = 0;
    // A pane has at most one selection, at index 0; any other index, or no selection, leaves the
    // empty range 0 to 0. selectionStart is the smaller end even when the user selected backwards.
    const QTextCursor cursor = pane()->textCursor();
    if (index == 0 && cursor.hasSelection()) {
        *start = cursor.selectionStart();
        *end = cursor.selectionEnd();
    }
}

int LineFeedTextAccessible::selectionCount() const
{
    return pane()->textCursor().hasSelection() ? 1 : 0;
}

void LineFeedTextAccessible::addSelection(int start, int end)
{
    // With room for one selection only, adding one replaces what was selected.
    setSelection(0, start, end);
}

void LineFeedTextAccessible::removeSelection(int index)
{
    if (index != 0)
        return;
    // textCursor() hands out a copy, so the change takes effect only through setTextCursor. The
    // caret stays where it was.
    QTextCursor cursor = pane()->textCursor();
    cursor.clearSelection();
    pane()->setTextCursor(cursor);
}

void LineFeedTextAccessible::setSelection(int index, int start, int end)
{
    if (index != 0)
        return;
    const int count = characterCount();
    QTextCursor cursor = pane()->textCursor();
    // The first call moves anchor and caret together, the second only the caret, so the caret ends
    // up at end and a start beyond end selects backwards. Clamping matters because QTextCursor
    // ignores a position out of range.
    cursor.setPosition(std::clamp(start, 0, count));
    cursor.setPosition(std::clamp(end, 0, count), QTextCursor::KeepAnchor);
    pane()->setTextCursor(cursor);
}

int LineFeedTextAccessible::cursorPosition() const
{
    return pane()->textCursor().position();
}

void LineFeedTextAccessible::setCursorPosition(int position)
{
    QTextCursor cursor = pane()->textCursor();
    cursor.setPosition(std::clamp(position, 0, characterCount()));
    pane()->setTextCursor(cursor);
}

QString LineFeedTextAccessible::text(int start, int end) const
{
    // Offsets are clamped rather than refused, and a reversed or empty range gives an empty
    // string.
    const int count = characterCount();
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    if (start >= end)
        return {};
    QTextCursor cursor(pane()->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // selectedText() marks block breaks with U+2029 and keeps U+2028 as it stands, hence the test
    // for both.
    QString text = cursor.selectedText();
    for (QChar& c : text)
        if (is_line_separator(c))
            c = QLatin1Char('\n');
    return text;
}

int LineFeedTextAccessible::characterCount() const
{
    // Qt counts the separator that closes the last block, which is not part of the text: an empty
    // document counts 1 and gives 0 here.
    return pane()->document()->characterCount() - 1;
}

int LineFeedTextAccessible::line_start(int position) const
{
    if (position <= 0)
        return 0;
    // Looks at the character before the position, so a separator belongs to the line it ends. With
    // "ab", U+2028, "cd" in one block, position 2 finds nothing before it and gives 0, while
    // position 3 finds the separator at 2 and gives 3.
    const int before = position - 1;
    const QTextBlock block = pane()->document()->findBlock(before);
    const QString text = block.text();
    const int in_block = before - block.position();
    if (in_block >= text.size())
        return position;  // `before` ends its block
    const qsizetype separator = text.lastIndexOf(QChar::LineSeparator, in_block);
    return separator >= 0 ? block.position() + static_cast<int>(separator) + 1 : block.position();
}

int LineFeedTextAccessible::line_feed_at_or_after(int position) const
{
    const int count = characterCount();
    if (position >= count)
        return -1;
    const QTextBlock block = pane()->document()->findBlock(std::max(position, 0));
    const QString text = block.text();
    const int in_block = std::max(position, 0) - block.position();
    const qsizetype separator = text.indexOf(QChar::LineSeparator, in_block);
    if (separator >= 0)
        return block.position() + static_cast<int>(separator);
    // The end of a block's text is where its separator stands, except in the last block, where it
    // equals count and -1 says that no line feed follows.
    const int block_end = block.position() + static_cast<int>(text.size());
    return block_end < count ? block_end : -1;
}

std::pair<int, int> LineFeedTextAccessible::unit_at(int offset,
                                                    QAccessible::TextBoundaryType boundary) const
{
    const int count = characterCount();
    if (boundary == QAccessible::NoBoundary)
        return {0, count};
    // The end of the text is a valid caret position that holds no character, so it gives an empty
    // unit there.
    if (offset >= count)
        return {count, count};
    if (offset < 0)
        return {0, 0};
    if (boundary == QAccessible::CharBoundary) {
        QTextCursor cursor(pane()->document());
        cursor.setPosition(offset);
        // Moves by whole characters as the user sees them, so a surrogate pair comes back as one
        // range of two positions.
        cursor.movePosition(QTextCursor::NextCharacter);
        return {offset, cursor.position()};
    }
    // Every other unit lies within its line.
    const int start = line_start(offset);
    // The line feed is left out of the range: in "ab", U+2028, "cd", offset 4 gives 3 to 5 and
    // offset 2, the separator itself, gives 0 to 2.
    const int feed = line_feed_at_or_after(offset);
    const int end = feed < 0 ? count : feed;
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary)
        return {start, end};

    // The line alone, as a pane with one block per line holds it.
    const QString line = text(start, end);
    const int in_line = offset - start;
    if (boundary == QAccessible::WordBoundary) {
        // A scratch document of this line alone keeps word moves from crossing into a neighbouring
        // line; its positions are shifted back by start.
        QTextDocument alone(line);
        QTextCursor cursor(&alone);
        cursor.setPosition(in_line);
        cursor.movePosition(QTextCursor::StartOfWord);
        const int first = cursor.position();
        cursor.movePosition(QTextCursor::EndOfWord);
        return {start + first, start + cursor.position()};
    }
    // Sentences, as Qt's own text panes find them in a block.
    QTextBoundaryFinder sentences(QTextBoundaryFinder::Sentence, line);
    // On a sentence start the finder stays; elsewhere it steps back first, and the next boundary
    // is sought from there. In "Hi. Go." position 5 steps back to 4 and then on to 7. A missing
    // boundary falls back to the line's edge.
    sentences.setPosition(in_line);
    int previous = in_line;
    if (!(sentences.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        previous = sentences.toPreviousBoundary();
    const int next = static_cast<int>(sentences.toNextBoundary());
    return {previous != -1 ? start + previous : start, next != -1 ? start + next : end};
}

std::pair<int, int> LineFeedTextAccessible::unit_next_to(int offset,
                                                         QAccessible::TextBoundaryType boundary,
                                                         bool before) const
{
    // The unit that holds the position just before (or at the end of) the offset's unit; where
    // there is no such position, the offset's own unit, as Qt's text panes answer.
    const int count = characterCount();
    const auto valid = [count](int position) { return position >= 0 && position <= count; };
    const std::pair<int, int> at = unit_at(offset, boundary);
    int position = before ? at.first - 1 : at.second;
    if (!valid(position))
        position = valid(offset) ? offset : cursorPosition();
    return unit_at(position, boundary);
}

QString LineFeedTextAccessible::textBeforeOffset(int offset,
                                                 QAccessible::TextBoundaryType boundary,
                                                 int* start, int* end) const
{
    std::tie(*start, *end) = unit_next_to(offset, boundary, true);
    return text(*start, *end);
}

QString LineFeedTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                                int* start, int* end) const
{
    std::tie(*start, *end) = unit_next_to(offset, boundary, false);
    return text(*start, *end);
}

QString LineFeedTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                             int* start, int* end) const
{
    std::tie(*start, *end) = unit_at(offset, boundary);
    return text(*start, *end);
}

QRect LineFeedTextAccessible::characterRect(int offset) const
{
    if (offset < 0 || offset >= characterCount())
        return {};
    QTextCursor cursor(pane()->document());
    cursor.setPosition(offset);
    // cursorRect gives a caret's rectangle in viewport coordinates, so the width comes from the
    // font, at least 1 for separators, and the result is moved to screen coordinates.
    QRect rect = pane()->cursorRect(cursor);
    const QChar c = pane()->document()->characterAt(offset);
    const int width = is_line_separator(c) ? 0 : QFontMetrics(pane()->font()).horizontalAdvance(c);
    rect.setWidth(std::max(width, 1));
    return rect.translated(pane()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int LineFeedTextAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = pane()->viewport()->mapFromGlobal(point);
    // cursorForPosition answers with the nearest position even for a point outside, so such points
    // are turned away first.
    if (!pane()->viewport()->rect().contains(local))
        return -1;
    return pane()->cursorForPosition(local).position();
}

void LineFeedTextAccessible::scrollToSubstring(int start, int end)
{
    // The pane scrolls to its caret: brings the end into view, then the start, and leaves the
    // caret at the start.
    setCursorPosition(end);
    setCursorPosition(start);
}

QString LineFeedTextAccessible::attributes(int /*offset*/, int* start, int* end) const
{
    // Plain text: one run without attributes of its own.
    *start = 0;
    *end = characterCount();
    return {};
}

void LineFeedTextAccessible::deleteText(int start, int end)
{
    replaceText(start, end, QString());
}

void LineFeedTextAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void LineFeedTextAccessible::replaceText(int start, int end, const QString& text)
{
    const int count = characterCount();
    // This cursor is separate from the pane's caret, and insertText removes its selection before
    // inserting, so deletion and insertion are both special cases. Read-only panes are not checked
    // here: interface_cast withholds the editing interface from them.
    QTextCursor cursor(pane()->document());
    cursor.setPosition(std::clamp(start, 0, count));
    cursor.setPosition(std::clamp(end, 0, count), QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

}  // namespace velkin::blockstamp
