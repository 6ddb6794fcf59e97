// SPDX-License-Identifier: MIT
#include "field_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace velkin::blockstamp {

namespace {

QString qstr(std::string_view text)
{
    // The length goes along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The slider's start: the text as a number (a decimal comma allowed), held to 0..1; 0 when the
// text is no number.
double initial_position(std::string_view text)
{
    // A copy, since the comma is replaced in place: "0,25" becomes "0.25". from_chars ignores the
    // locale and reads only a dot as the decimal sign.
    std::string normalised(text);
    std::replace(normalised.begin(), normalised.end(), ',', '.');
    double value = 0.0;
    const char* first = normalised.data();
    const char* last = first + normalised.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // The whole text has to be a number: "0.5x" stops before the x and gives 0, as do an empty
    // text and one too large for a double. NaN is tested by itself because clamp would let it
    // through.
    if (ec != std::errc() || end != last || std::isnan(value))
        return 0.0;
    // "1.7" starts at 1 and "-3" at 0.
    return std::clamp(value, 0.0, 1.0);
}

// Width of n average characters of the widget's font, as text fields size themselves by it.
int chars_wide(const QWidget& widget, int n)
{
    return QFontMetrics(widget.font()).horizontalAdvance(QLatin1Char('0')) * n;
}

}  // namespace

// The grid must already sit on a widget: that widget becomes the parent of the row and its
// controls, so Qt deletes them with it. value_text_ starts as the spec's text, and the builder for
// the chosen control may replace it with a form the control can show.
FieldRow::FieldRow(QGridLayout& grid, int grid_row, const FieldSpec& spec,
                   std::span<const std::string> pattern_id_options,
                   std::function<void()> on_change)
    : QObject(grid.parentWidget()),
      key_(spec.key),
      type_name_(spec.type_name),
      value_text_(spec.initial_value_text),
      on_change_(std::move(on_change))
{
    QWidget* area = grid.parentWidget();
    const QString name = qstr(key_);

    // Created before the value control, which puts it first in the default tab order.
    chk_enabled_ = new QCheckBox(area);
    chk_enabled_->setObjectName(name + QStringLiteral("_enabled"));
    grid.addWidget(chk_enabled_, grid_row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // clicked comes from the user only, so set_enabled can change the box without a report.
    connect(chk_enabled_, &QCheckBox::clicked, this, &FieldRow::report_change);

    auto* lbl_key = new QLabel(name, area);
    lbl_key->setObjectName(name + QStringLiteral("_key"));
    grid.addWidget(lbl_key, grid_row, 1, Qt::AlignLeft | Qt::AlignVCenter);

    auto* lbl_type = new QLabel(qstr(type_name_), area);
    lbl_type->setObjectName(name + QStringLiteral("_type"));
    grid.addWidget(lbl_type, grid_row, 2, Qt::AlignLeft | Qt::AlignVCenter);

    // A widget with its own grid, so that a slider and its number share one cell of the outer
    // grid.
    auto* value_area = new QWidget(area);
    value_area->setObjectName(name + QStringLiteral("_value_area"));
    auto* value_grid = new QGridLayout(value_area);
    value_grid->setContentsMargins(0, 0, 0, 0);
    value_grid->setHorizontalSpacing(8);
    value_grid->setColumnStretch(0, 1);
    grid.addWidget(value_area, grid_row, 3);

    switch (row_control(spec)) {
    case RowControl::slider:
        build_slider(*value_grid, spec.initial_value_text);
        break;
    case RowControl::toggle:
        build_toggle(*value_grid, spec.initial_value_text);
        break;
    case RowControl::choice: {
        std::vector<std::string> options = row_choices(spec, pattern_id_options);
        // An owning string, because options is moved away in the call below while the fallback is
        // still needed.
        const std::string fallback = key_ == "shape"    ? std::string("RANDOM")
                                     : options.empty() ? std::string()
                                                       : options.front();
        build_choice(*value_grid, std::move(options), fallback);
        break;
    }
    case RowControl::entry:
        build_entry(*value_grid);
        break;
    }
}

void FieldRow::build_slider(QGridLayout& value_grid, std::string_view initial_text)
{
    QWidget* area = value_grid.parentWidget();
    const double position = initial_position(initial_text);
    // Rewritten from the step, so that state() gives the text the slider stands for and not the
    // spelling of the spec.
    value_text_ = slider_text(slider_step(position));

    slider_ = new QSlider(Qt::Horizontal, area);
    slider_->setObjectName(qstr(key_) + QStringLiteral("_slider"));
    // Set before the value, which QSlider holds to its current range.
    slider_->setRange(0, SLIDER_STEPS);
    slider_->setSingleStep(SLIDER_STEPS / 100);
    slider_->setPageStep(SLIDER_STEPS / 10);
    slider_->setValue(slider_step(position));
    value_grid.addWidget(slider_, 0, 0);

    lbl_value_ = new QLabel(qstr(value_text_), area);
    lbl_value_->setObjectName(qstr(key_) + QStringLiteral("_value"));
    lbl_value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for five digits from the start keeps the slider's length steady while the number
    // changes.
    lbl_value_->setMinimumWidth(chars_wide(*lbl_value_, 5));
    value_grid.addWidget(lbl_value_, 0, 1);

    // Connected last, so that setting the start position reports nothing.
    connect(slider_, &QSlider::valueChanged, this, &FieldRow::slider_moved);
}

// Runs for a drag and for setValue from code alike, so a preset that moves the slider reports too.
// Setting the step it already has emits nothing.
void FieldRow::slider_moved(int step)
{
    value_text_ = slider_text(step);
    lbl_value_->setText(qstr(value_text_));
    report_change();
}

void FieldRow::build_toggle(QGridLayout& value_grid, std::string_view initial_text)
{
    const bool on = parse_value("bool", initial_text).as_bool();
    // Whatever spelling parse_value accepted, the row holds exactly "true" or "false" from here
    // on.
    value_text_ = on ? "true" : "false";

    chk_toggle_ = new QCheckBox(qstr(value_text_), value_grid.parentWidget());
    chk_toggle_->setObjectName(qstr(key_) + QStringLiteral("_toggle"));
    chk_toggle_->setChecked(on);
    value_grid.addWidget(chk_toggle_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    // toggled follows changes by the user and by code, which keeps text and caption right in both
    // cases; clicked below reports the user's alone. Qt emits toggled first, so the report already
    // finds the new text.
    connect(chk_toggle_, &QCheckBox::toggled, this, [this](bool checked) {
        value_text_ = checked ? "true" : "false";
        chk_toggle_->setText(qstr(value_text_));
    });
    connect(chk_toggle_, &QCheckBox::clicked, this, &FieldRow::report_change);
}

void FieldRow::build_choice(QGridLayout& value_grid, std::vector<std::string> options,
                            std::string_view fallback)
{
    // A start value that is not on offer gives way to the fallback before the list is filled.
    if (std::find(options.begin(), options.end(), value_text_) == options.end())
        value_text_ = std::string(fallback);

    cmb_choice_ = new QComboBox(value_grid.parentWidget());
    cmb_choice_->setObjectName(qstr(key_) + QStringLiteral("_choice"));
    cmb_choice_->setEditable(false);
    cmb_choice_->setMinimumContentsLength(22);
    // The width comes from the 22 characters above, so a long option does not widen the column.
    cmb_choice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    int current = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        cmb_choice_->addItem(qstr(options[i]));
        if (options[i] == value_text_)
            current = static_cast<int>(i);
    }
    cmb_choice_->setCurrentIndex(current);
    value_grid.addWidget(cmb_choice_, 0, 0);

    connect(cmb_choice_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt passes -1 when nothing is selected; the last text then stays.
        if (index < 0)
            return;
        value_text_ = cmb_choice_->itemText(index).toStdString();
        report_change();
    });
}

void FieldRow::build_entry(QGridLayout& value_grid)
{
    entry_ = new QLineEdit(qstr(value_text_), value_grid.parentWidget());
    entry_->setObjectName(qstr(key_) + QStringLiteral("_entry"));
    entry_->setMinimumWidth(chars_wide(*entry_, 24));
    value_grid.addWidget(entry_, 0, 0);

    connect(entry_, &QLineEdit::textChanged, this,
            [this](const QString& text) { value_text_ = text.toStdString(); });
    // Typing reports on each key release and leaving the entry reports once more, so the preview
    // follows the text without a change signal per programmatic edit.
    entry_->installEventFilter(this);
}

bool FieldRow::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event goes on to the entry, which still handles it.
    if (watched == entry_ &&
        (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusOut))
        report_change();
    return QObject::eventFilter(watched, event);
}

RowState FieldRow::state() const
{
    // value_text_ is kept current by each control's handler, so no control needs asking here. The
    // value is given even when the row is switched off.
    return RowState{chk_enabled_->isChecked(), key_, type_name_, value_text_};
}

void FieldRow::set_enabled(bool on)
{
    chk_enabled_->setChecked(on);
}

void FieldRow::name_controls(const QString& enabled_heading, const QString& value_heading)
{
    const QString key = qstr(key_);
    chk_enabled_->setAccessibleName(key + QStringLiteral(": ") + enabled_heading);
    const QString value_name = key + QStringLiteral(": ") + value_heading;
    // The constructor builds one of these; the others are null and skipped. With the key "shape"
    // and the heading "Value", a screen reader gets "shape: Value".
    const std::initializer_list<QWidget*> value_controls = {slider_, chk_toggle_, cmb_choice_,
                                                             entry_};
    for (QWidget* control : value_controls)
        if (control != nullptr)
            control->setAccessibleName(value_name);
}

void FieldRow::report_change()
{
    // Calling an empty std::function would throw, so a row without a listener stays silent.
    if (on_change_)
        on_change_();
}

}  // namespace velkin::blockstamp
