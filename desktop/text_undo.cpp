// SPDX-License-Identifier: MIT
#include "desktop/text_undo.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace velkin {

namespace {

void end_history(QLineEdit& entry)
{
    // Setting the text is the one way to end an entry's history; the same text, so nothing
    // that listens to it is told.
    const int cursor = entry.cursorPosition();
    const int start = entry.selectionStart();
    const int length = entry.selectedText().size();
    {
        const QSignalBlocker quiet(entry);
        entry.setText(entry.text());
    }
    if (start < 0)
        entry.setCursorPosition(cursor);
    else if (cursor == start)
        entry.setSelection(start + length, -length);  // selected leftwards
    else
        entry.setSelection(start, length);
}

// Whether the key goes to the text field's own undo: it has something to undo, or is no text
// field the window knows.
bool field_can_undo(QObject& focused)
{
    QObject* field = &focused;
    // A spin box or an editable list hands its keys to its entry.
    if (qobject_cast<QAbstractSpinBox*>(field) != nullptr ||
        qobject_cast<QComboBox*>(field) != nullptr) {
        auto* entry = field->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        if (entry == nullptr)
            return true;
        field = entry;
    }
    if (auto* entry = qobject_cast<QLineEdit*>(field))
        return entry->isReadOnly() || entry->isUndoAvailable();
    if (auto* area = qobject_cast<QPlainTextEdit*>(field))
        return area->isReadOnly() || area->document()->isUndoAvailable();
    if (auto* area = qobject_cast<QTextEdit*>(field))
        return area->isReadOnly() || area->document()->isUndoAvailable();
    return true;
}

class SpentUndoKey final : public QObject {
public:
    explicit SpentUndoKey(QWidget& window) : QObject(&window), window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A text field claims the undo key before the shortcuts see it, whether it has anything
        // to undo or not; one with nothing to undo is kept from claiming it.
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!window_.isAncestorOf(widget) || field_can_undo(*widget))
            return false;
        event->ignore();
        return true;
    }

private:
    QWidget& window_;
};

}  // namespace

void end_text_undo_histories(QWidget& window)
{
    for (QLineEdit* entry : window.findChildren<QLineEdit*>())
        if (entry->isUndoAvailable() || entry->isRedoAvailable())
            end_history(*entry);
    for (QPlainTextEdit* area : window.findChildren<QPlainTextEdit*>())
        area->document()->clearUndoRedoStacks();
    for (QTextEdit* area : window.findChildren<QTextEdit*>())
        area->document()->clearUndoRedoStacks();
}

void pass_spent_undo_key_to_window(QWidget& window)
{
    new SpentUndoKey(window);
}

}  // namespace velkin
