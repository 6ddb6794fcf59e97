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
    // A scroll bar is its area's own: the wheel over it scrolls, as it should.
    if (qobject_cast<const QScrollBar*>(&widget) != nullptr)
        return false;
    return qobject_cast<const QAbstractSlider*>(&widget) != nullptr ||
           qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr;
}

// Tab and a click give the focus, the wheel does not (drop-down lists and spin boxes take it by
// default, before any filter sees the wheel event).
void keep_focus_from_wheel(QWidget& control)
{
    if ((control.focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        control.setFocusPolicy(Qt::StrongFocus);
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

// Watches the application's events, since the wheel goes to the widget under the pointer and
// controls made later must be covered as well; it acts only on controls of its own window.
class WheelGuard final : public QObject {
public:
    explicit WheelGuard(QWidget& window) : QObject(&window), window_(window)
    {
        for (QWidget* widget : window.findChildren<QWidget*>())
            if (takes_wheel_for_value(*widget))
                keep_focus_from_wheel(*widget);
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish && type != QEvent::ParentChange)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (!takes_wheel_for_value(*control) || !window_.isAncestorOf(control))
            return false;
        if (type != QEvent::Wheel) {
            // A control new to the window (polished when first shown, or moved into it).
            keep_focus_from_wheel(*control);
            return false;
        }
        if (control->hasFocus())
            return false;
        QAbstractScrollArea* area = scrolled_by(*control);
        if (area == nullptr) {
            // Unhandled here, the wheel goes on to the control's parents (from the window
            // system; one a program sends stops here): nothing changes.
            event->ignore();
            return true;
        }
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

private:
    QWidget& window_;
};

}  // namespace

void keep_wheel_for_scrolling(QWidget& window)
{
    new WheelGuard(window);
}

}  // namespace velkin
