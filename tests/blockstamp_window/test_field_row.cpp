// SPDX-License-Identifier: MIT
#include "field_row.h"

#include "fields.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velkin::blockstamp {
namespace {

// Puts single FieldRow widgets through real Qt input and compares three things: what the control
// shows, what state() returns and how often the change callback has run. The fixture looks a field
// up in COMMON_FIELDS by key, builds its row on a grid and counts callbacks in reports_, which
// tells a reported change from a silent one. The last two tests build rows directly with an empty
// callback, and the final one walks the whole catalogue. An unknown key throws here, so a mistyped
// name ends the test instead of picking another field.
const FieldSpec& spec_of(std::string_view key)
{
    for (const FieldSpec& spec : COMMON_FIELDS)
        if (spec.key == key)
            return spec;
    throw std::logic_error("no such field");
}

// A parent area with one row of the catalogue, counting the changes it reports.
class RowFixture : public ::testing::Test {
protected:
    FieldRow& make(std::string_view key, std::vector<std::string> pattern_ids = {"Still", "Beam"})
    {
        // Stored in the fixture before the row is built, so the list handed to the row outlives
        // this call.
        pattern_ids_ = std::move(pattern_ids);
        row_ = new FieldRow(*grid_, 1, spec_of(key), pattern_ids_, [this] { ++reports_; });
        // Simulated clicks need visible controls with a real geometry, which they get once the
        // parent area is shown.
        area_->show();
        return *row_;
    }

    std::unique_ptr<QWidget> area_ = std::make_unique<QWidget>();
    // A layout constructed with a parent widget belongs to that widget, so area_ deletes it and
    // the raw pointer needs no cleanup.
    QGridLayout* grid_ = new QGridLayout(area_.get());
    std::vector<std::string> pattern_ids_;
    FieldRow* row_ = nullptr;
    int reports_ = 0;
};

TEST_F(RowFixture, BrightnessStartsAtTheRightEndShowingOneWithTwoDecimals)
{
    FieldRow& row = make("brightness");
    ASSERT_NE(row.slider(), nullptr);
    EXPECT_EQ(row.slider()->value(), row.slider()->maximum());
    EXPECT_EQ(row.value_label()->text(), "1.00");
    EXPECT_TRUE(row.value_label()->alignment() & Qt::AlignRight);
    const RowState state = row.state();
    // A row starts unticked yet already carries a value, so enabled and value_text have to be read
    // separately.
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.key, "brightness");
    EXPECT_EQ(state.type_name, "float");
    EXPECT_EQ(state.value_text, "1.00");
    // Setting the initial position during construction must not count as a change.
    EXPECT_EQ(reports_, 0);
}

TEST_F(RowFixture, HalfStartsInTheMiddle)
{
    FieldRow& row = make("speed");
    // With 10000 steps the middle is 5000, and 5000 / 10000 is shown as 0.50.
    EXPECT_EQ(row.slider()->value(), FieldRow::SLIDER_STEPS / 2);
    EXPECT_EQ(row.state().value_text, "0.50");
}

TEST_F(RowFixture, SliderStepsRoundToTwoDecimalsTiesToEven)
{
    struct Case {
        int step;
        const char* text;
    };
    // Positions are step / SLIDER_STEPS: 0.125 and 0.375 are exact binary ties; 0.005 lies just
    // above its tie as a double and so rounds up.
    const Case cases[] = {
        {1250, "0.12"}, {3750, "0.38"}, {50, "0.01"}, {8000, "0.80"},
        {0, "0.00"},    {10000, "1.00"}, {9950, "0.99"}, {4449, "0.44"},
    };
    FieldRow& row = make("brightness");
    int expected_reports = 0;
    // QSlider signals only a real change of value. Every step differs from the one before it, and
    // the first from the starting 10000, so each must add exactly one report; a repeated step
    // would break the count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        row.slider()->setValue(c.step);
        ++expected_reports;
        EXPECT_EQ(row.value_label()->text(), c.text);
        EXPECT_EQ(row.state().value_text, c.text);
        EXPECT_EQ(reports_, expected_reports);
    }
}

TEST_F(RowFixture, KeyboardStepMovesByOneHundredth)
{
    FieldRow& row = make("background");
    // The field starts at 0.50, so one arrow key has to move the slider by 100 of its 10000 steps
    // to reach 0.51.
    QTest::keyClick(row.slider(), Qt::Key_Right);
    EXPECT_EQ(row.state().value_text, "0.51");
    EXPECT_EQ(reports_, 1);
}

TEST_F(RowFixture, AudioReactivityStartsTickedAndOneClickShowsFalse)
{
    FieldRow& row = make("audioReactivity");
    ASSERT_NE(row.toggle(), nullptr);
    EXPECT_TRUE(row.toggle()->isChecked());
    EXPECT_EQ(row.toggle()->text(), "true");
    EXPECT_EQ(row.state().value_text, "true");

    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_FALSE(row.toggle()->isChecked());
    EXPECT_EQ(row.toggle()->text(), "false");
    EXPECT_EQ(row.state().value_text, "false");
    EXPECT_EQ(reports_, 1);

    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_EQ(row.state().value_text, "true");
    EXPECT_EQ(reports_, 2);
}

TEST_F(RowFixture, BlackoutStartsClear)
{
    FieldRow& row = make("blackout");
    EXPECT_FALSE(row.toggle()->isChecked());
    EXPECT_EQ(row.toggle()->text(), "false");
}

TEST_F(RowFixture, PatternIdOffersTheCatalogueAndKeepsStillWhenOffered)
{
    FieldRow& row = make("patternId", {"Beam", "Still", "Wave"});
    QComboBox* choice = row.choice();
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->isEditable());
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0), "Beam");
    EXPECT_EQ(choice->itemText(2), "Wave");
    EXPECT_EQ(choice->currentText(), "Still");
    EXPECT_EQ(row.state().value_text, "Still");

    // Choosing an index from code is reported too, unlike setText on the entry or set_enabled on
    // the row.
    choice->setCurrentIndex(2);
    EXPECT_EQ(row.state().value_text, "Wave");
    EXPECT_EQ(reports_, 1);
}

TEST_F(RowFixture, PatternIdFallsBackToTheFirstOptionWithoutStill)
{
    FieldRow& row = make("patternId", {"Beam", "Wave"});
    EXPECT_EQ(row.choice()->currentText(), "Beam");
    EXPECT_EQ(row.state().value_text, "Beam");
    // Falling back to the first option is part of the setup, so it stays unreported as well.
    EXPECT_EQ(reports_, 0);
}

TEST_F(RowFixture, ShapeOffersTheShapesStartingOnRandom)
{
    FieldRow& row = make("shape");
    // The count follows SHAPE_OPTIONS, so a new shape needs no edit here, while the first entry
    // and the start value are pinned by name.
    ASSERT_EQ(row.choice()->count(), static_cast<int>(SHAPE_OPTIONS.size()));
    EXPECT_EQ(row.choice()->itemText(0), "FORWARD");
    EXPECT_EQ(row.choice()->currentText(), "RANDOM");
    EXPECT_EQ(row.state().value_text, "RANDOM");
    EXPECT_EQ(row.choice()->minimumContentsLength(), 22);
}

TEST_F(RowFixture, PaletteEntryReportsEveryKeyReleaseAndFocusLoss)
{
    FieldRow& row = make("paletteId");
    QLineEdit* entry = row.entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(row.state().value_text, "");

    // Four characters, the space included, mean four key releases and so four reports.
    QTest::keyClicks(entry, "P1 x");
    EXPECT_EQ(reports_, 4);
    EXPECT_EQ(row.state().value_text, "P1 x");

    // The event is sent straight to the entry, so the result does not depend on the platform
    // giving the test window focus.
    QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(entry, &focus_out);
    EXPECT_EQ(reports_, 5);

    // A text set without typing is the row's value at once; it is reported on the next release.
    entry->setText("");
    EXPECT_EQ(row.state().value_text, "");
    EXPECT_EQ(reports_, 5);
}

TEST_F(RowFixture, EnabledBoxReportsClicksButSetEnabledStaysQuiet)
{
    FieldRow& row = make("fxPaletteId");
    QTest::mouseClick(row.enabled_box(), Qt::LeftButton);
    EXPECT_TRUE(row.state().enabled);
    EXPECT_EQ(reports_, 1);

    // Ticking from code changes the state in both directions but leaves the count at the one real
    // click.
    row.set_enabled(false);
    EXPECT_FALSE(row.state().enabled);
    row.set_enabled(true);
    EXPECT_TRUE(row.state().enabled);
    EXPECT_EQ(reports_, 1);
}

TEST_F(RowFixture, WithoutCallbackChangesAreNotReported)
{
    pattern_ids_ = {"Still"};
    FieldRow row(*grid_, 1, spec_of("decay"), pattern_ids_, {});
    // The change runs into an empty callback, which the row has to tolerate; 100 of 10000 steps is
    // 0.01.
    row.slider()->setValue(100);
    EXPECT_EQ(row.state().value_text, "0.01");
}

TEST_F(RowFixture, EveryCatalogueFieldGetsItsControl)
{
    pattern_ids_ = {"Still", "Beam"};
    int grid_row = 1;
    for (const FieldSpec& spec : COMMON_FIELDS) {
        SCOPED_TRACE(std::string(spec.key));
        // The post-increment gives each field its own grid row, which is why the label lookup
        // below uses grid_row - 1.
        const FieldRow row(*grid_, grid_row++, spec, pattern_ids_, {});
        const bool slider = is_numeric_0_to_1(spec.key);
        const bool toggle = spec.type_name == "bool";
        const bool choice = spec.key == "patternId" || spec.key == "shape";
        EXPECT_EQ(row.slider() != nullptr, slider);
        EXPECT_EQ(row.value_label() != nullptr, slider);
        EXPECT_EQ(row.toggle() != nullptr, toggle);
        EXPECT_EQ(row.choice() != nullptr, choice);
        // The text entry is the remaining case: a field that is neither a 0 to 1 number, a bool
        // nor one of the two choices must get it.
        EXPECT_EQ(row.entry() != nullptr, !slider && !toggle && !choice);
        EXPECT_EQ(row.state().key, spec.key);
        EXPECT_EQ(row.state().type_name, spec.type_name);
        auto* key_label = qobject_cast<QLabel*>(grid_->itemAtPosition(grid_row - 1, 1)->widget());
        ASSERT_NE(key_label, nullptr);
        EXPECT_EQ(key_label->text().toStdString(), spec.key);
    }
}

}  // namespace
}  // namespace velkin::blockstamp
