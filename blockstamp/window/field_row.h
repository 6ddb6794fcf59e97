// SPDX-License-Identifier: MIT
// One editable group block field in the main window: a check box that enables it, the key, the type
// name, and a control suited to the field. The row keeps its value as text (what the operations
// parse) and calls its change callback after every change the user makes, so the window's preview
// follows each click, key release and slider step.
#pragma once

#include "fields.h"
#include "operations.h"

#include <QObject>
#include <QString>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QEvent;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;

namespace velkin::blockstamp {

class FieldRow final : public QObject {
    Q_OBJECT

public:
    static constexpr int SLIDER_STEPS = blockstamp::SLIDER_STEPS;

    // Builds the row's widgets in the given row of the grid (which must already be set on its
    // widget) and owns itself through that widget. on_change may be empty.
    FieldRow(QGridLayout& grid, int grid_row, const FieldSpec& spec,
             std::span<const std::string> pattern_id_options, std::function<void()> on_change);

    RowState state() const;
    const std::string& key() const { return key_; }

    // Ticks or clears the row without reporting a change.
    void set_enabled(bool on);

    // Names the row's controls for screen readers: the key with the heading of the column each
    // control stands in (the check box has no caption, the value control only a value).
    void name_controls(const QString& enabled_heading, const QString& value_heading);

    // The row's controls; nullptr for the kinds of control this row does not have.
    QCheckBox* enabled_box() const { return chk_enabled_; }
    QSlider* slider() const { return slider_; }
    QLabel* value_label() const { return lbl_value_; }
    QCheckBox* toggle() const { return chk_toggle_; }
    QComboBox* choice() const { return cmb_choice_; }
    QLineEdit* entry() const { return entry_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_slider(QGridLayout& value_grid, std::string_view initial_text);
    void build_toggle(QGridLayout& value_grid, std::string_view initial_text);
    void build_choice(QGridLayout& value_grid, std::vector<std::string> options,
                      std::string_view fallback);
    void build_entry(QGridLayout& value_grid);
    void slider_moved(int step);
    void report_change();

    std::string key_;
    std::string type_name_;
    std::string value_text_;
    std::function<void()> on_change_;

    QCheckBox* chk_enabled_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* lbl_value_ = nullptr;
    QCheckBox* chk_toggle_ = nullptr;
    QComboBox* cmb_choice_ = nullptr;
    QLineEdit* entry_ = nullptr;
};

}  // namespace velkin::blockstamp
