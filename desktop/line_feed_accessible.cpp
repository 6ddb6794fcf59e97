// SPDX-License-Identifier: MIT
#include "desktop/line_feed_accessible.h"

#include "desktop/preview_pane.h"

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

namespace velkin::common_widgets {

namespace {

// Gives screen readers a text view of two kinds of pane, with line feeds between lines whatever
// separators the document uses. A pane opts in through a dynamic property, which the factory
// checks before it builds the matching accessible object. The shared base class finds words,
// sentences and lines from three lookups that its subclasses supply, then fetches the text through
// the virtual text(start, end). The preview version looks for an editor when it is asked for text,
// selection or geometry and forwards to it while there is one, so a reader can keep the same
// object across an edit.
const char* const READ_WITH_LINE_FEEDS = "velkin_read_with_line_feeds";

QAccessibleInterface* line_feed_factory(const QString& /*class_name*/, QObject* object)
{
    // A null answer leaves the object to Qt's other factories and its built-in interfaces, so
    // panes without the property are unaffected.
    if (object == nullptr || !object->property(READ_WITH_LINE_FEEDS).toBool())
        return nullptr;
    if (auto* editor = qobject_cast<QPlainTextEdit*>(object))
        return new LineFeedTextAccessible(editor);
    if (auto* pane = qobject_cast<PreviewPane*>(object))
        return new PreviewPaneAccessible(pane);
    return nullptr;
}

// QTextCursor::selectedText marks block ends with paragraph separators and keeps line separators
// that stand inside a block, so both have to be recognised.
bool is_line_separator(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

}  // namespace

void read_with_line_feeds(QWidget* pane)
{
    // The initialiser of a local static runs once, so the factory is registered on the first call
    // and later calls only set the property.
    static const bool installed = [] {
        QAccessible::installFactory(&line_feed_factory);
        return true;
    }();
    (void)installed;
    pane->setProperty(READ_WITH_LINE_FEEDS, true);
}

LineTextAccessible::LineTextAccessible(QWidget* pane, QAccessible::Role role)
    : QAccessibleWidget(pane, role)
{
}

void* LineTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller gets an untyped pointer and cannot adjust it, so it must already point at the
    // text interface's part of this object. With several base classes, that address differs from
    // that of the QAccessibleWidget part.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineTextAccessible::state() const
{
    // These flags hold for both panes; the subclasses start from this state and add whether the
    // text can be edited.
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void LineTextAccessible::addSelection(int start, int end)
{
    // There is one selection at most, with index 0, so adding one replaces it.
    setSelection(0, start, end);
}

void LineTextAccessible::scrollToSubstring(int start, int end)
{
    // The pane scrolls to its caret: brings the end into view, then the start, and leaves the
    // caret at the start.
    setCursorPosition(end);
    setCursorPosition(start);
}

QString LineTextAccessible::attributes(int /*offset*/, int* start, int* end) const
{
    // Plain text: one run without attributes of its own.
    *start = 0;
    *end = characterCount();
    return {};
}

LineFeedTextAccessible::LineFeedTextAccessible(QPlainTextEdit* pane)
    : LineTextAccessible(pane, QAccessible::EditableText)
{
}

QPlainTextEdit* LineFeedTextAccessible::pane() const
{
    // The constructor accepts only a QPlainTextEdit, which is what makes the unchecked cast valid.
    return static_cast<QPlainTextEdit*>(widget());
}

void* LineFeedTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The read-only flag is looked at on each query, so a pane that changes it later offers or
    // withholds editing accordingly.
    if (type == QAccessible::EditableTextInterface && !pane()->isReadOnly())
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return LineTextAccessible::interface_cast(type);
}

QAccessible::State LineFeedTextAccessible::state() const
{
    QAccessible::State state = LineTextAccessible::state();
    state.readOnly = pane()->isReadOnly();
    state.editable = !pane()->isReadOnly();
    return state;
}

QString LineFeedTextAccessible::text(QAccessible::Text kind) const
{
    // toPlainText turns block ends and line separators into line feeds itself, so no replacement
    // is needed here.
    if (kind == QAccessible::Value)
        return pane()->toPlainText();
    return QAccessibleWidget::text(kind);
}

void LineFeedTextAccessible::selection(int index, int* start, int* end) const
{
    *start = *end = 0;
    // The cursor reports start and end in text order, even when the user selected backwards.
    // Without a selection, or for another index, both stay 0.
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

void LineFeedTextAccessible::removeSelection(int index)
{
    if (index != 0)
        return;
    // textCursor returns a copy, so nothing changes in the pane until setTextCursor. Clearing
    // moves the anchor to the caret, which itself stays in place.
    QTextCursor cursor = pane()->textCursor();
    cursor.clearSelection();
    pane()->setTextCursor(cursor);
}

void LineFeedTextAccessible::setSelection(int index, int start, int end)
{
    if (index != 0)
        return;
    // The first setPosition moves anchor and caret together, the second only the caret, so the
    // caret finishes at end even when end lies before start. Both are clamped because a cursor
    // ignores a position outside the document.
    const int count = characterCount();
    QTextCursor cursor = pane()->textCursor();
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
    const int count = characterCount();
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    if (start >= end)
        return {};
    // A separate cursor on the document leaves the user's caret and selection alone. Separators
    // are replaced one for one, so the result is as long as the range and offsets into it still
    // fit the document.
    QTextCursor cursor(pane()->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    for (QChar& c : text)
        if (is_line_separator(c))
            c = QLatin1Char('\n');
    return text;
}

int LineFeedTextAccessible::characterCount() const
{
    // The document also counts the mark that closes its last block, which is not part of the text:
    // an empty document reports 1, giving 0 here.
    return pane()->document()->characterCount() - 1;
}

int LineFeedTextAccessible::next_character(int offset) const
{
    QTextCursor cursor(pane()->document());
    cursor.setPosition(offset);
    // The cursor steps over a whole grapheme, so a surrogate pair moves the offset by 2.
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.position();
}

int LineFeedTextAccessible::line_start(int position) const
{
    if (position <= 0)
        return 0;
    // Looking from the character before keeps a position on a line's own separator in that line.
    // With "ab", a line separator and "cd" in one block, position 2 gives 0 and position 3 gives
    // 3.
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
    // A line ends at the next separator inside its block, or else at the block's end. In the same
    // text, position 1 gives 2; from position 4 no separator follows and block_end is 5, equal to
    // count, so the answer is -1.
    const qsizetype separator = text.indexOf(QChar::LineSeparator, in_block);
    if (separator >= 0)
        return block.position() + static_cast<int>(separator);
    const int block_end = block.position() + static_cast<int>(text.size());
    return block_end < count ? block_end : -1;
}

// Gives the unit around the offset as start and end, with the end excluded and the closing line
// feed left out. In "ab\ncd" the line at offset 1 is {0, 2} and at offset 4 {3, 5}. NoBoundary is
// answered before the range checks and so gives the whole text for any offset; otherwise an offset
// outside the text gives an empty range at the nearer end.
std::pair<int, int> LineTextAccessible::unit_at(int offset,
                                                QAccessible::TextBoundaryType boundary) const
{
    const int count = characterCount();
    if (boundary == QAccessible::NoBoundary)
        return {0, count};
    if (offset >= count)
        return {count, count};
    if (offset < 0)
        return {0, 0};
    if (boundary == QAccessible::CharBoundary)
        return {offset, next_character(offset)};
    // Every other unit lies within its line.
    const int start = line_start(offset);
    const int feed = line_feed_at_or_after(offset);
    const int end = feed < 0 ? count : feed;
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary)
        return {start, end};

    // The line alone, as a pane with one block per line holds it.
    const QString line = static_cast<const QAccessibleTextInterface*>(this)->text(start, end);
    const int in_line = offset - start;
    if (boundary == QAccessible::WordBoundary) {
        // A temporary document lets QTextCursor apply its own word rules without seeing past the
        // line. Its positions count from the line's start, so start is added back: in "ab\ncd ef",
        // offset 7 is 4 within its line, the word there is 3 to 5, and the result is {6, 8}.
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
    sentences.setPosition(in_line);
    int previous = in_line;
    // An offset that already begins a sentence must not step back, or it would answer with the one
    // before. In "Hi. Go." offset 5 steps back to 4, while offset 4 stays; from there the next
    // boundary is 7 in both cases.
    if (!(sentences.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        previous = sentences.toPreviousBoundary();
    const int next = static_cast<int>(sentences.toNextBoundary());
    // -1 means that no boundary lies in that direction, and the line's own edge takes its place.
    return {previous != -1 ? start + previous : start, next != -1 ? start + next : end};
}

std::pair<int, int> LineTextAccessible::unit_next_to(int offset,
                                                         QAccessible::TextBoundaryType boundary,
                                                         bool before) const
{
    // The unit that holds the position just before (or at the end of) the offset's unit; where
    // there is no such position, the offset's own unit, as Qt's text panes answer.
    const int count = characterCount();
    const auto valid = [count](int position) { return position >= 0 && position <= count; };
    const std::pair<int, int> at = unit_at(offset, boundary);
    // For the line before offset 4 in "ab\ncd", the offset's own line is {3, 5}, so position is 2.
    // That is the line feed, which line_start counts as part of the first line, and the result is
    // {0, 2}.
    int position = before ? at.first - 1 : at.second;
    // Stepping back from a unit that starts at 0 gives -1. The offset is then used itself, or the
    // caret if the offset is out of range as well.
    if (!valid(position))
        position = valid(offset) ? offset : cursorPosition();
    return unit_at(position, boundary);
}

QString LineTextAccessible::textBeforeOffset(int offset,
                                                 QAccessible::TextBoundaryType boundary,
                                                 int* start, int* end) const
{
    // The out parameters are filled first and then used for the fetch, so the reported range and
    // the returned text agree.
    std::tie(*start, *end) = unit_next_to(offset, boundary, true);
    return static_cast<const QAccessibleTextInterface*>(this)->text(*start, *end);
}

QString LineTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                                int* start, int* end) const
{
    std::tie(*start, *end) = unit_next_to(offset, boundary, false);
    return static_cast<const QAccessibleTextInterface*>(this)->text(*start, *end);
}

QString LineTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                             int* start, int* end) const
{
    std::tie(*start, *end) = unit_at(offset, boundary);
    return static_cast<const QAccessibleTextInterface*>(this)->text(*start, *end);
}

QRect LineFeedTextAccessible::characterRect(int offset) const
{
    if (offset < 0 || offset >= characterCount())
        return {};
    QTextCursor cursor(pane()->document());
    cursor.setPosition(offset);
    // cursorRect describes a caret, not a character, so its width is replaced below by the
    // character's advance. A line feed has no advance and gets a width of 1, which keeps the
    // rectangle from being empty. The last step turns viewport coordinates into screen
    // coordinates.
    QRect rect = pane()->cursorRect(cursor);
    const QChar c = pane()->document()->characterAt(offset);
    const int width = is_line_separator(c) ? 0 : QFontMetrics(pane()->font()).horizontalAdvance(c);
    rect.setWidth(std::max(width, 1));
    return rect.translated(pane()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int LineFeedTextAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = pane()->viewport()->mapFromGlobal(point);
    // Without this test a point outside the pane would be answered with the nearest text position,
    // because cursorForPosition does not reject it.
    if (!pane()->viewport()->rect().contains(local))
        return -1;
    return pane()->cursorForPosition(local).position();
}

void LineFeedTextAccessible::deleteText(int start, int end)
{
    replaceText(start, end, QString());
}

void LineFeedTextAccessible::insertText(int offset, const QString& text)
{
    // Equal ends select nothing, so the text goes in without removing any.
    replaceText(offset, offset, text);
}

void LineFeedTextAccessible::replaceText(int start, int end, const QString& text)
{
    const int count = characterCount();
    QTextCursor cursor(pane()->document());
    cursor.setPosition(std::clamp(start, 0, count));
    cursor.setPosition(std::clamp(end, 0, count), QTextCursor::KeepAnchor);
    // insertText first removes what the cursor has selected, so one call covers deleting,
    // inserting and replacing. Line feeds in the new text start new blocks, so line_start and
    // line_feed_at_or_after have to deal with block ends as well as line separators.
    cursor.insertText(text);
}

PreviewPaneAccessible::PreviewPaneAccessible(PreviewPane* pane)
    : LineTextAccessible(pane, QAccessible::EditableText)
{
}

PreviewPane* PreviewPaneAccessible::pane() const
{
    return static_cast<PreviewPane*>(widget());
}

QAccessibleTextInterface* PreviewPaneAccessible::editor_text() const
{
    // The editor is asked for on each call, so no state here has to be updated when it comes or
    // goes. Callers take null to mean that the pane's own lines are to be read.
    QPlainTextEdit* editor = pane()->editor();
    if (editor == nullptr)
        return nullptr;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(editor);
    return accessible != nullptr ? accessible->textInterface() : nullptr;
}

void* PreviewPaneAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Editing is offered even while there is no editor, because replaceText goes through the
    // pane's edit().
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return LineTextAccessible::interface_cast(type);
}

QAccessible::State PreviewPaneAccessible::state() const
{
    QAccessible::State state = LineTextAccessible::state();
    state.editable = true;
    return state;
}

QString PreviewPaneAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value) {
        if (QAccessibleTextInterface* editor = editor_text())
            return editor->text(0, editor->characterCount());
        return pane()->text();
    }
    return QAccessibleWidget::text(kind);
}

QString PreviewPaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary,
                                                int* start, int* end) const
{
    // The whole question goes to the editor, not just the final fetch. The three line and
    // character lookups below read the pane's own lines, and using them here would mix those with
    // the editor's offsets.
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->textBeforeOffset(offset, boundary, start, end);
    return LineTextAccessible::textBeforeOffset(offset, boundary, start, end);
}

QString PreviewPaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                               int* start, int* end) const
{
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->textAfterOffset(offset, boundary, start, end);
    return LineTextAccessible::textAfterOffset(offset, boundary, start, end);
}

QString PreviewPaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                            int* start, int* end) const
{
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->textAtOffset(offset, boundary, start, end);
    return LineTextAccessible::textAtOffset(offset, boundary, start, end);
}

void PreviewPaneAccessible::selection(int index, int* start, int* end) const
{
    if (QAccessibleTextInterface* editor = editor_text()) {
        editor->selection(index, start, end);
        return;
    }
    *start = *end = 0;
    // The anchor may lie after the caret, so the two offsets are put in order. std::minmax returns
    // references to its arguments, which is why the pair is unpacked in the same statement: kept
    // in a variable, it could outlive them.
    if (index == 0 && selectionCount() == 1)
        std::tie(*start, *end) = std::minmax(pane()->offset_of(pane()->anchor()),
                                             pane()->offset_of(pane()->caret()));
}

int PreviewPaneAccessible::selectionCount() const
{
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->selectionCount();
    return pane()->anchor() != pane()->caret() ? 1 : 0;
}

void PreviewPaneAccessible::removeSelection(int index)
{
    // Without an editor the caret is set to its present position, so dropping the selection does
    // not move the reader's place.
    if (QAccessibleTextInterface* editor = editor_text())
        editor->removeSelection(index);
    else if (index == 0)
        pane()->set_caret(pane()->caret());
}

void PreviewPaneAccessible::setSelection(int index, int start, int end)
{
    if (QAccessibleTextInterface* editor = editor_text()) {
        editor->setSelection(index, start, end);
        return;
    }
    if (index != 0)
        return;
    // The start is set first and the end last, so the caret finishes at end, as it does in the
    // text editor's version.
    pane()->set_caret(pane()->position_at(start));
    pane()->set_caret(pane()->position_at(end), true);
}

int PreviewPaneAccessible::cursorPosition() const
{
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->cursorPosition();
    return pane()->offset_of(pane()->caret());
}

void PreviewPaneAccessible::setCursorPosition(int position)
{
    if (QAccessibleTextInterface* editor = editor_text())
        editor->setCursorPosition(position);
    else
        pane()->set_caret(pane()->position_at(position));
}

QString PreviewPaneAccessible::text(int start, int end) const
{
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->text(start, end);
    return pane()->text(start, end);
}

int PreviewPaneAccessible::characterCount() const
{
    // Text, count and caret all make this same choice of source, so an offset from one can be used
    // with the others.
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->characterCount();
    return pane()->character_count();
}

int PreviewPaneAccessible::line_start(int position) const
{
    if (position <= 0)
        return 0;
    // The position just before: a position at a line's end belongs to that line.
    const PreviewPane::Position before = pane()->position_at(position - 1);
    // In "ab\ncd", position 3 looks at offset 2, which is column 2 of a line of length 2, so
    // position 3 itself starts a line. Position 4 looks at offset 3, column 0 of the second line,
    // and gives 4 - 1 - 0 = 3.
    if (before.column >= pane()->line(before.line).size())
        return position;  // `position - 1` is a line feed
    return position - 1 - before.column;
}

int PreviewPaneAccessible::line_feed_at_or_after(int position) const
{
    const int count = characterCount();
    if (position >= count)
        return -1;
    const PreviewPane::Position at = pane()->position_at(std::max(position, 0));
    // Adds what is left of the line to the position. In "ab\ncd", position 1 gives 1 + 2 - 1 = 2,
    // the line feed; position 4 gives 4 + 2 - 1 = 5, which equals count, so the last line answers
    // -1.
    const int feed = std::max(position, 0) + static_cast<int>(pane()->line(at.line).size()) - at.column;
    return feed < count ? feed : -1;
}

int PreviewPaneAccessible::next_character(int offset) const
{
    const PreviewPane::Position at = pane()->position_at(offset);
    const QString line = pane()->line(at.line);
    // At the line's end the character is the line feed, one position long and not part of the
    // line's string.
    if (at.column >= line.size())
        return offset + 1;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    graphemes.setPosition(at.column);
    // The finder counts in columns, so the step is the difference: at offset 10 in column 4, a
    // boundary at column 6 gives 12.
    const qsizetype next = graphemes.toNextBoundary();
    return next < 0 ? offset + 1 : offset + static_cast<int>(next) - at.column;
}

QRect PreviewPaneAccessible::characterRect(int offset) const
{
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->characterRect(offset);
    if (offset < 0 || offset >= characterCount())
        return {};
    const PreviewPane::Position at = pane()->position_at(offset);
    const QString line = pane()->line(at.line);
    // The line feed has no glyph in the line's string, so its width is 0 here and becomes 1 in the
    // rectangle.
    const int width =
        at.column < line.size() ? QFontMetrics(pane()->font()).horizontalAdvance(line.at(at.column)) : 0;
    const QRect rect(pane()->point_of(at), QSize(std::max(width, 1), pane()->line_height()));
    return rect.translated(pane()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int PreviewPaneAccessible::offsetAtPoint(const QPoint& point) const
{
    if (QAccessibleTextInterface* editor = editor_text())
        return editor->offsetAtPoint(point);
    const QPoint local = pane()->viewport()->mapFromGlobal(point);
    if (!pane()->viewport()->rect().contains(local))
        return -1;
    // This position_at takes a point in the viewport, unlike the calls above that pass a text
    // offset, so the screen point has to be mapped first.
    return pane()->offset_of(pane()->position_at(local));
}

void PreviewPaneAccessible::deleteText(int start, int end)
{
    replaceText(start, end, QString());
}

void PreviewPaneAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void PreviewPaneAccessible::replaceText(int start, int end, const QString& text)
{
    // The change is written as a callback because it needs the editor that edit() supplies. The
    // arguments are captured by value, so the callback does not depend on the caller's text
    // staying alive.
    pane()->edit([start, end, text](QPlainTextEdit& editor) {
        QTextCursor cursor(editor.document());
        // The limits come from the document about to be changed, counted inside the callback,
        // again without the last block's closing mark.
        const int count = editor.document()->characterCount() - 1;
        cursor.setPosition(std::clamp(start, 0, count));
        cursor.setPosition(std::clamp(end, 0, count), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    });
}

}  // namespace velkin::common_widgets
