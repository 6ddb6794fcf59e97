// SPDX-License-Identifier: MIT
// Small widgets and helpers the batch tool windows share: sizes given in characters and lines,
// the clickable help link, grey hint labels.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QSize>
#include <QString>

class QGroupBox;
class QWidget;

namespace velkin::batchframe {

// The width of `chars` digit-wide characters in the widget's font, plus room for its frame.
int character_width(const QWidget* widget, int chars);

// Plain-text scrolled text area whose natural size is given in lines and characters; it still
// grows with its layout, and shrinks to no fewer than three lines. Tab moves on to the next
// control instead of typing a tab.
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    // 0 keeps the usual natural size of a text area: 24 lines, 80 characters.
    TextArea(int lines, int columns, QWidget* parent = nullptr);
    void set_text_size(int lines, int columns);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int lines_ = 0;
    int columns_ = 0;
};

// A label that reports a left click, shown in blue with a hand-shaped pointer. It is reached
// with Tab too (underlined while it has the focus), and Space or Enter click it.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A plain-text label (translations may hold '<' or '&'), optionally grey.
QLabel* plain_label(QWidget* parent, bool grey = false);

// A plain-text label for a hint or an explanation: on one line where there is room, wrapped at
// word boundaries where the window is narrower than the text (a long French line on a laptop
// screen). The layout keeps room for every line it wraps into.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapLabel(QWidget* parent = nullptr, bool grey = false);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize one_line_size() const;

    int wrapped_height_ = -1;  // the lines' height at the width the layout gave, once it gave one
};

// Frame titles take no mnemonic: '&' shows as itself.
void set_frame_title(QGroupBox* frame, const QString& text);

}  // namespace velkin::batchframe
