// SPDX-License-Identifier: MIT
// The mouse wheel over a value control changes it only while the control has the keyboard focus;
// otherwise it scrolls the area that holds the control, if any, and changes nothing else.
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
#include <string>

namespace velkin {
namespace {

// One notch of the wheel turned towards the user (down the page), as the window system sends
// it.
void turn_wheel_down(QWidget* over)
{
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(over, &wheel);
}

struct Control {
    const char* kind;
    std::function<QWidget*(QWidget* parent)> make;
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
         slider->setValue(50);
         return slider;
     },
     slider_value},
    {"drop-down list",
     [](QWidget* parent) -> QWidget* {
         auto* list = new QComboBox(parent);
         list->addItems({QStringLiteral("RANDOM"), QStringLiteral("MIRROR"), QStringLiteral("WAVE")});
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
        rows->addSpacing(2000);
        area->setWidget(content);
        area->setWidgetResizable(true);
        column->addWidget(area);
        outside = GetParam().make(&window);
        column->addWidget(outside);
        window.resize(300, 200);
        keep_wheel_for_scrolling(window);
        window.show();
        window.activateWindow();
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
                             std::string name = info.param.kind;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_P(WheelGuard, WithoutFocusTheWheelScrollsTheAreaAndLeavesTheValue)
{
    const Control& control = GetParam();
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
    EXPECT_EQ(scrolled(), 0);
}

// Outside a scrolled area there is nothing to scroll: without the focus nothing changes, with
// it the control takes the wheel.
TEST_P(WheelGuard, OutsideAScrolledAreaOnlyTheFocusedControlTakesTheWheel)
{
    const Control& control = GetParam();
    EXPECT_EQ(outside->focusPolicy(), Qt::StrongFocus);
    const int before = control.value(outside);
    turn_wheel_down(outside);
    EXPECT_EQ(control.value(outside), before);
    EXPECT_FALSE(outside->hasFocus()) << "the wheel gave it the focus";

    outside->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(outside->hasFocus());
    turn_wheel_down(outside);
    EXPECT_NE(control.value(outside), before);
}

// A control the window is given after the guard (as field rows made at a load) is guarded too,
// inside the scrolled area and outside it.
TEST_P(WheelGuard, AControlMadeLaterIsGuardedToo)
{
    const Control& control = GetParam();
    QWidget* content = area->widget();
    QWidget* later_inside = control.make(content);
    content->layout()->addWidget(later_inside);
    QWidget* later_outside = control.make(nullptr);
    window.layout()->addWidget(later_outside);  // moved into the window
    for (QWidget* later : {later_inside, later_outside}) {
        later->show();
        QTest::qWait(1);
        EXPECT_EQ(later->focusPolicy(), Qt::StrongFocus);
        const int before = control.value(later);
        turn_wheel_down(later);
        EXPECT_EQ(control.value(later), before);
        EXPECT_FALSE(later->hasFocus());
    }
    EXPECT_GT(scrolled(), 0);
}

}  // namespace
}  // namespace velkin
