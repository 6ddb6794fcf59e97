// SPDX-License-Identifier: MIT
// The mouse wheel over a value control inside a scrolled area scrolls the area unless the control
// has the keyboard focus; outside a scrolled area the control takes the wheel as before.
#include "desktop/wheel_guard.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace velkin {
namespace {

// One notch of the wheel turned towards the user (down the page), as the window system sends
// it.
void turn_wheel_down(QWidget* over)
{
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    // The angle delta counts eighths of a degree: 120 / 8 = 15 degrees, one notch of a usual
    // wheel, and the minus sign turns it towards the user. The pixel delta stays empty, as with a
    // plain mouse wheel.
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(over, &wheel);
}

// One kind of value control, reduced to a way to build it and a way to read its value as a number,
// so that the same tests run on each kind.
struct Control {
    const char* kind;
    // The parent may be null; the caller then owns the widget.
    std::function<QWidget*(QWidget* parent)> make;
    // Casts without checking, so it must be given a widget built by `make` of the same entry.
    std::function<int(const QWidget*)> value;
};

int slider_value(const QWidget* widget)
{
    return static_cast<const QAbstractSlider*>(widget)->value();
}

const Control CONTROLS[] = {
    {"slider",
     [](QWidget* parent) -> QWidget* {
         auto* slider = new QSlider(Qt::Horizontal, parent);
         slider->setRange(0, 100);
         // The middle of the range leaves room both ways. At an end of the range a notch could
         // leave the value as it is, and the tests could not tell whether the control took the
         // wheel.
         slider->setValue(50);
         return slider;
     },
     slider_value},
    {"drop-down list",
     [](QWidget* parent) -> QWidget* {
         auto* list = new QComboBox(parent);
         list->addItems({QStringLiteral("RANDOM"), QStringLiteral("MIRROR"), QStringLiteral("WAVE")});
         // The middle one of three entries, so that a notch either way can change it.
         list->setCurrentIndex(1);
         return list;
     },
     [](const QWidget* widget) { return static_cast<const QComboBox*>(widget)->currentIndex(); }},
    {"spin box",
     [](QWidget* parent) -> QWidget* {
         auto* spin = new QSpinBox(parent);
         spin->setRange(0, 100);
         spin->setValue(50);
         return spin;
     },
     [](const QWidget* widget) { return static_cast<const QSpinBox*>(widget)->value(); }},
};

// A window with the control near the top of a short scrolled area of tall content, and another
// of its kind outside the area.
class WheelGuard : public ::testing::TestWithParam<Control> {
protected:
    void SetUp() override
    {
        auto* column = new QVBoxLayout(&window);
        area = new QScrollArea(&window);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        inside = GetParam().make(content);
        rows->addWidget(inside);
        // Far taller than the 200 pixel window, so the area has a range to scroll through.
        rows->addSpacing(2000);
        area->setWidget(content);
        area->setWidgetResizable(true);
        column->addWidget(area);
        outside = GetParam().make(&window);
        column->addWidget(outside);
        window.resize(300, 200);
        // Called when both controls already stand in the window; the tests rely on this order.
        keep_wheel_for_scrolling(window);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only in an active window, so the focus checks need this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    int scrolled() const { return area->verticalScrollBar()->value(); }

    QWidget window;
    QScrollArea* area = nullptr;
    QWidget* inside = nullptr;
    QWidget* outside = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kinds, WheelGuard, ::testing::ValuesIn(CONTROLS),
                         [](const ::testing::TestParamInfo<Control>& info) {
                             // Test names may not hold spaces or hyphens: "drop-down list" becomes
                             // "drop_down_list".
                             std::string name = info.param.kind;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_P(WheelGuard, WithoutFocusTheWheelScrollsTheAreaAndLeavesTheValue)
{
    const Control& control = GetParam();
    // StrongFocus takes focus by Tab and click but, unlike WheelFocus, not by the wheel.
    EXPECT_EQ(inside->focusPolicy(), Qt::StrongFocus);
    const int before = control.value(inside);
    turn_wheel_down(inside);
    EXPECT_EQ(control.value(inside), before);
    EXPECT_GT(scrolled(), 0);
    EXPECT_FALSE(inside->hasFocus()) << "the wheel gave it the focus";
}

TEST_P(WheelGuard, WithFocusTheControlTakesTheWheel)
{
    const Control& control = GetParam();
    inside->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(inside->hasFocus());
    const int before = control.value(inside);
    turn_wheel_down(inside);
    EXPECT_NE(control.value(inside), before);
    // The control used up the notch, so none of it may reach the area around it.
    EXPECT_EQ(scrolled(), 0);
}

TEST_P(WheelGuard, OutsideAScrolledAreaTheControlKeepsItsWheel)
{
    const Control& control = GetParam();
    // Never passed through keep_wheel_for_scrolling, so it shows the focus policy this kind has by
    // itself. The control outside the area must still have the same one.
    const std::unique_ptr<QWidget> untouched(control.make(nullptr));
    EXPECT_EQ(outside->focusPolicy(), untouched->focusPolicy());
    const int before = control.value(outside);
    turn_wheel_down(outside);
    EXPECT_NE(control.value(outside), before);
}

}  // namespace
}  // namespace velkin
