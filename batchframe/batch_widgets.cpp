#include "batch_widgets.h"

#include "desktop_conventions.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTextDocument>

namespace velkin::batchframe {

namespace {

constexpr int DEFAULT_TEXT_LINES = 24;
constexpr int DEFAULT_TEXT_COLUMNS = 80;
constexpr int FRAME_PADDING = 12;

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
    if (grey) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
        label->setPalette(palette);
    }
    return label;
}

void set_frame_title(QGroupBox* frame, const QString& text)
{
    frame->setTitle(without_mnemonic(text));
}

}  // namespace velkin::batchframe
