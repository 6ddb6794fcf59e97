// SPDX-License-Identifier: MIT
#include "desktop/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace velkin {

namespace {

bool takes_wheel_for_value(const QWidget& widget)
{
    // A scroll bar is the area's own: the wheel over it scrolls, as it should.
    if (qobject_cast<const QScrollBar*>(&widget) != nullptr)
        return false;
    return qobject_cast<const QAbstractSlider*>(&widget) != nullptr ||
           qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr;
}

// The scrolled area whose view holds the widget, if any.
QAbstractScrollArea* scrolled_by(const QWidget& widget)
{
    for (QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (area != nullptr && area->viewport()->isAncestorOf(&widget))
            return area;
    }
    return nullptr;
}

class WheelGuard final : public QObject {
public:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus())
            return false;
        QAbstractScrollArea* area = scrolled_by(*control);
        if (area == nullptr)
            return false;
        // Handed to the area's view as if the pointer stood there; a wheel event a program sends
        // (not the window system) would not travel up to it by itself.
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        QWidget* view = area->viewport();
        QWheelEvent passed(control->mapTo(view, wheel->position()), wheel->globalPosition(),
                           wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                           wheel->pointingDevice());
        QCoreApplication::sendEvent(view, &passed);
        event->accept();
        return true;
    }
};

}  // namespace

void keep_wheel_for_scrolling(QWidget& window)
{
    auto* guard = new WheelGuard(&window);
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!takes_wheel_for_value(*widget) || scrolled_by(*widget) == nullptr)
            continue;
        // Tab and a click give the focus, the wheel does not (drop-down lists take it by default).
        widget->setFocusPolicy(Qt::StrongFocus);
        widget->installEventFilter(guard);
    }
}

}  // namespace velkin
