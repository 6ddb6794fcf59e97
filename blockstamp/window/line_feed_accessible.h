// SPDX-License-Identifier: MIT
// What screen readers read of a plain text pane whose document joins lines with line separators
// (U+2028) rather than one block per line, as the preview does to rebuild quickly: Qt's own
// accessible text would hand those separators (and, in places, paragraph separators) to the
// reader. Through this interface the pane reads exactly as a Qt text pane that holds the same text
// with one block per line: lines end in line feeds, offsets are the document's positions, and a
// paragraph, line, sentence or word is found within its own line, so stepping through a long
// preview stays cheap.
#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <utility>

class QPlainTextEdit;

namespace velkin::blockstamp {

// Makes screen readers read the pane through LineFeedTextAccessible. Call it before the pane is
// first shown or asked for its accessible interface.
void read_with_line_feeds(QPlainTextEdit* pane);

class LineFeedTextAccessible final : public QAccessibleWidget,
                                     public QAccessibleTextInterface,
                                     public QAccessibleEditableTextInterface {
public:
    explicit LineFeedTextAccessible(QPlainTextEdit* pane);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    void addSelection(int start, int end) override;
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int* start, int* end) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int start, int end, const QString& text) override;

private:
    // Start and end of the unit that holds the offset, as Qt's text panes find them in a pane
    // that holds one block per line.
    std::pair<int, int> unit_at(int offset, QAccessible::TextBoundaryType boundary) const;
    std::pair<int, int> unit_next_to(int offset, QAccessible::TextBoundaryType boundary,
                                     bool before) const;
    int line_start(int position) const;
    int line_feed_at_or_after(int position) const;
    QPlainTextEdit* pane() const;
};

}  // namespace velkin::blockstamp
