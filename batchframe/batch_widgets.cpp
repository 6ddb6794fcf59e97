// SPDX-License-Identifier: MIT
#include "batch_widgets.h"

#include "desktop/desktop_conventions.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextDocument>

namespace velkin::batchframe {

namespace {

constexpr int DEFAULT_TEXT_LINES = 24;
constexpr int DEFAULT_TEXT_COLUMNS = 80;
constexpr int FRAME_PADDING = 12;
constexpr int MIN_TEXT_LINES = 3;

void make_grey(QLabel& label)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
    label.setPalette(palette);
}

}  // namespace

int character_width(const QWidget* widget, int chars)
{
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + FRAME_PADDING;
}

TextArea::TextArea(int lines, int columns, QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    set_text_size(lines, columns);
}

void TextArea::set_text_size(int lines, int columns)
{
    lines_ = lines > 0 ? lines : DEFAULT_TEXT_LINES;
    columns_ = columns > 0 ? columns : DEFAULT_TEXT_COLUMNS;
    updateGeometry();
}

QSize TextArea::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    const int width = metrics.horizontalAdvance(QLatin1Char('0')) * columns_ + margins;
    const int height = metrics.lineSpacing() * lines_ + margins;
    return {width, height};
}

QSize TextArea::minimumSizeHint() const
{
    // On a small screen the area shrinks, but keeps a few lines in view, below the horizontal
    // scroll bar that unwrapped text may need.
    const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    int height = fontMetrics().lineSpacing() * MIN_TEXT_LINES + margins;
    if (lineWrapMode() == QPlainTextEdit::NoWrap)
        height += horizontalScrollBar()->sizeHint().height();
    return {QPlainTextEdit::minimumSizeHint().width(), height};
}

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(blue);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit clicked();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::focusInEvent(QFocusEvent* event)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QLabel::focusInEvent(event);
}

void LinkLabel::focusOutEvent(QFocusEvent* event)
{
    QFont plain = font();
    plain.setUnderline(false);
    setFont(plain);
    QLabel::focusOutEvent(event);
}

QLabel* plain_label(QWidget* parent, bool grey)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (grey)
        make_grey(*label);
    return label;
}

WrapLabel::WrapLabel(QWidget* parent, bool grey) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    if (grey)
        make_grey(*this);
}

QSize WrapLabel::one_line_size() const
{
    const QSize text = fontMetrics().size(0, this->text());
    const QMargins margins = contentsMargins();
    return {text.width() + margins.left() + margins.right() + 2 * margin(),
            text.height() + margins.top() + margins.bottom() + 2 * margin()};
}

QSize WrapLabel::sizeHint() const
{
    // As wide as the text on one line per line of it (a wrapped label would otherwise ask for a
    // narrow block), as high as its lines take at the width it has: a layout never gives a
    // widget more than its natural height, even below its minimum.
    return {one_line_size().width(), minimumSizeHint().height()};
}

QSize WrapLabel::minimumSizeHint() const
{
    // As narrow as the longest word; as high as the lines take at the width the layout gave
    // (before it gave one: on one line, where the window's first size puts it).
    const int width = QLabel::minimumSizeHint().width();
    return {width, wrapped_height_ < 0 ? one_line_size().height() : heightForWidth(this->width())};
}

void WrapLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    const int height = heightForWidth(width());
    if (height != wrapped_height_) {
        wrapped_height_ = height;
        updateGeometry();  // the window's minimum height follows the lines
    }
}

void set_frame_title(QGroupBox* frame, const QString& text)
{
    frame->setTitle(without_mnemonic(text));
}

}  // namespace velkin::batchframe
