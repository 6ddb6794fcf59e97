// SPDX-License-Identifier: MIT
// What screen readers read of a long text about the cues (blockstamp's preview, timewright's
// overview): the pane that makes its lines on demand, and the plain text editor that takes over
// once the user types, whose document joins lines with line separators (U+2028) rather than one
// block per line to fill quickly: Qt's own accessible text would hand those separators (and, in
// places, paragraph separators) to the reader. Through these interfaces both read exactly as a Qt
// text pane that holds the same text with one block per line: lines end in line feeds, offsets are
// positions in the text, and a paragraph, line, sentence or word is found within its own line, so
// stepping through a long text stays cheap.
#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <utility>

class QPlainTextEdit;

namespace velkin::common_widgets {

class PreviewPane;

// Makes screen readers read the pane through LineFeedTextAccessible (a text editor) or
// PreviewPaneAccessible (the preview pane). Call it before the pane is first shown or asked for
// its accessible interface.
void read_with_line_feeds(QWidget* pane);

// A multi-line text whose units (words, sentences, lines, paragraphs) are found within their own
// line, as Qt's text panes find them in a pane that holds one block per line.
class LineTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    LineTextAccessible(QWidget* pane, QAccessible::Role role);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override;
    QString attributes(int offset, int* start, int* end) const override;
    void addSelection(int start, int end) override;
    void scrollToSubstring(int start, int end) override;

protected:
    // Where the line that holds the position starts, and the line feed that ends it (-1 at the
    // text's end).
    virtual int line_start(int position) const = 0;
    virtual int line_feed_at_or_after(int position) const = 0;
    // The end of the character (grapheme) that starts at the offset.
    virtual int next_character(int offset) const = 0;

private:
    std::pair<int, int> unit_at(int offset, QAccessible::TextBoundaryType boundary) const;
    std::pair<int, int> unit_next_to(int offset, QAccessible::TextBoundaryType boundary,
                                     bool before) const;
};

class LineFeedTextAccessible final : public LineTextAccessible,
                                     public QAccessibleEditableTextInterface {
public:
    explicit LineFeedTextAccessible(QPlainTextEdit* pane);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int start, int end, const QString& text) override;

protected:
    int line_start(int position) const override;
    int line_feed_at_or_after(int position) const override;
    int next_character(int offset) const override;

private:
    QPlainTextEdit* pane() const;
};

// The preview pane, read on demand: only the lines asked for are made. An edit hands the pane's
// text to its editor first; from then until the pane is filled again it reads the editor, so a
// reader that holds the pane follows the user's edits.
class PreviewPaneAccessible final : public LineTextAccessible,
                                    public QAccessibleEditableTextInterface {
public:
    explicit PreviewPaneAccessible(PreviewPane* pane);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override;
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int start, int end, const QString& text) override;

protected:
    int line_start(int position) const override;
    int line_feed_at_or_after(int position) const override;
    int next_character(int offset) const override;

private:
    PreviewPane* pane() const;
    // The text of the editor that holds the pane's text after an edit; nullptr before.
    QAccessibleTextInterface* editor_text() const;
};

}  // namespace velkin::common_widgets
