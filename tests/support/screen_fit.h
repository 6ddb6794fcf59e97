// SPDX-License-Identifier: MIT
// Checks that a window shows every control whole at its current size: each lies inside the window
// (or, inside a scroll area, within the scrolled content, which never scrolls sideways), each has
// at least the size its layout may squeeze it to, wrapped labels get the height their lines need,
// and every text area keeps three lines of text in view.
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace velkin::testing {

inline constexpr int MIN_TEXT_LINES = 3;

// The least a layout may give the widget: its own minimum where one is set, else its minimum size
// hint, never above its maximum.
inline QSize least_size(const QWidget& widget)
{
    const QSize hint = widget.minimumSizeHint();
    const int width = widget.minimumWidth() > 0 ? widget.minimumWidth() : hint.width();
    const int height = widget.minimumHeight() > 0 ? widget.minimumHeight() : hint.height();
    return QSize(width, height).boundedTo(widget.maximumSize());
}

// Controls, captions and frames; not the scroll bars and viewports inside them.
inline bool is_shown_part(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget) != nullptr)
        return false;
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QGroupBox*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// The scroll area whose scrolled content holds the widget, if there is one.
inline const QScrollArea* scrolled_by(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != window;
         up = up->parentWidget()) {
        const auto* area = qobject_cast<const QScrollArea*>(up);
        if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(widget))
            return area;
    }
    return nullptr;
}

inline std::string describe(const QSize& size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

inline std::string describe(const QRect& rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + describe(rect.size());
}

// Lets the layouts settle: a label that wraps anew asks its frame for more room, which asks its
// own parent in turn, one posted event per level.
inline void settle_layouts()
{
    for (int round = 0; round < 16; ++round)
        QApplication::processEvents();
}

// Text lines a text area shows at its current height.
inline int visible_lines(const QPlainTextEdit& area)
{
    const int margins = 2 * static_cast<int>(area.document()->documentMargin());
    return (area.viewport()->height() - margins) / QFontMetrics(area.font()).lineSpacing();
}

inline void expect_every_part_shown(QWidget& window)
{
    const QRect inside = window.rect();
    int checked = 0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || !is_shown_part(widget))
            continue;
        ++checked;
        const std::string name = widget->objectName().toStdString() + " (" +
                                 widget->metaObject()->className() + ")";
        SCOPED_TRACE(name);
        if (const QScrollArea* area = scrolled_by(widget, &window)) {
            // Reached by scrolling: inside the content, which is no wider than what shows of it.
            const QWidget* content = area->widget();
            const QRect rect(widget->mapTo(content, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(content->rect().contains(rect)) << describe(rect);
            EXPECT_LE(content->width(), area->viewport()->width());
        } else {
            const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(inside.contains(rect))
                << describe(rect) << " outside the window " << describe(inside);
        }
        const QSize least = least_size(*widget);
        EXPECT_GE(widget->width(), least.width());
        EXPECT_GE(widget->height(), least.height());
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().toStdString();
        }
        if (const auto* area = qobject_cast<const QPlainTextEdit*>(widget)) {
            EXPECT_GE(visible_lines(*area), MIN_TEXT_LINES);
        }
    }
    EXPECT_GT(checked, 10);
}

// Sets the application's font size for the life of the object, as a desktop's font setting does.
class ApplicationFontSize {
public:
    explicit ApplicationFontSize(int points) : saved_(QApplication::font())
    {
        QFont font = saved_;
        if (points > 0)
            font.setPointSize(points);
        QApplication::setFont(font);
    }
    ~ApplicationFontSize() { QApplication::setFont(saved_); }
    ApplicationFontSize(const ApplicationFontSize&) = delete;
    ApplicationFontSize& operator=(const ApplicationFontSize&) = delete;

private:
    QFont saved_;
};

}  // namespace velkin::testing
