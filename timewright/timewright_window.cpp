// SPDX-License-Identifier: MIT
#include "timewright_window.h"

#include "batch_widgets.h"
#include "desktop/cue_selection_row.h"
#include "desktop/line_feed_accessible.h"
#include "desktop/long_text.h"
#include "desktop/preview_pane.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace velkin::timewright {

namespace {

using batchframe::character_width;
using batchframe::WrapLabel;
using batchframe::set_frame_title;

constexpr int GROUP_GAP = 5;
constexpr int CUES_GAP = 10;  // before the Cues row, beside the three groups
// Entry widths count characters, not pixels: entry() converts them once the field exists, because
// the pixel width depends on that field's font.
constexpr int NUMBER_ENTRY_CHARS = 6;
constexpr int TYPE_ENTRY_CHARS = 15;
constexpr int OVERVIEW_LINES = 14;
constexpr int OVERVIEW_COLUMNS = 80;  // a text area's usual width
// Lines converted at a time when the overview pane shows or reads a part of the text.
constexpr std::size_t OVERVIEW_LINES_PER_ENTRY = 64;
constexpr int LOG_LINES = 8;
constexpr int LOG_CHARS = 35;

// These go to the base frame's constructor. PRESET_TOOL comes from timewright_preset.h, so the
// window and other users of that header share one spelling of the tool's name.
const batchframe::ToolKeys KEYS = {
    "app_title_duration",        "label_source_show_json_duration", "hint_duration_info",
    "frame_meta_title_duration", "footer_author_duration",          "button_apply_save",
    PRESET_TOOL,
};

// Returning the widget under its own type W lets creation, naming and assignment to a typed member
// stand in one expression, without a cast.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Makes a one-line field with its starting text. The parent owns it; its place in a layout is left
// to the caller.
QLineEdit* entry(QWidget* parent, const char* name, int chars, const char* text)
{
    auto* field = named(new QLineEdit(QString::fromUtf8(text), parent), name);
    field->setFixedWidth(character_width(field, chars));
    return field;
}

// An entry beside a radio button is named by its frame and that button: "fixed" alone would not
// tell the two number entries apart.
QString entry_name(const QGroupBox* frame, const QRadioButton* radio)
{
    // Reads the title and the caption back from the widgets, so both must hold their translated
    // texts before this runs; translate_tool therefore calls it after setting them.
    return accessible_name_from(frame->title()) + QStringLiteral(": ") +
           accessible_name_from(radio->text());
}

// A radio button with an entry beside it.
QHBoxLayout* radio_with_entry(QRadioButton* radio, QLineEdit* field)
{
    // The layout is made without a parent: the caller has to add it to another layout, which then
    // owns it. Zero margins line the button up with the plain radio buttons above and below, and
    // the stretch takes the spare width so that the entry stays beside its button.
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(radio);
    line->addWidget(field);
    line->addStretch(1);
    return line;
}

}  // namespace

// Builds the controls, then hands them to the frame, then sets their texts. The order matters:
// finish_frame takes the pointers by value, so a control not yet built would go in as nullptr, and
// translate_tool writes to the widgets without testing them. The log, the Cues row and the buttons
// are not created here but come from the base class. program_dir is passed on twice when
// settings_dir is empty, so it is not moved.
VelkinDurationTransitionTool::VelkinDurationTransitionTool(Desktop& desktop,
                                                           std::filesystem::path program_dir,
                                                           std::filesystem::path settings_dir,
                                                           QWidget* parent)
    : BatchToolFrame(desktop, program_dir, settings_dir.empty() ? program_dir : settings_dir, KEYS,
                     parent)
{
    build_settings_area();
    build_working_area();
    // Both the overview pane and its editor are in the list, since either one may be the widget in
    // view.
    finish_frame({rb_dur_keep, rb_dur_infinite, rb_dur_fixed, entry_dur_fixed, rb_trans_dur_keep,
                  rb_trans_dur_zero, rb_trans_dur_fixed, entry_trans_dur_fixed, rb_trans_type_keep,
                  rb_trans_type_set, entry_trans_type, rb_trans_type_delete,
                  row_cue_selection->numbers_entry(), row_cue_selection->name_entry(),
                  txt_overview, txt_overview_edit, txt_log, btn_save, btn_review, btn_quit});
    connect(btn_save, &QPushButton::clicked, this, &VelkinDurationTransitionTool::apply_and_save);
    connect(btn_review, &QPushButton::clicked, this, &VelkinDurationTransitionTool::review);
    apply_translations();
}

// Builds the three mode groups and puts the Cues row beside them. Each group needs a box of its
// own for its radio buttons: Qt makes radio buttons with the same parent exclude each other, so
// under one shared parent choosing a transition mode would clear the duration mode.
void VelkinDurationTransitionTool::build_settings_area()
{
    auto* area = new QVBoxLayout(settings_area());
    area->setContentsMargins(0, 0, 0, 0);
    frame_settings = named(new QGroupBox(settings_area()), "frame_settings");
    area->addWidget(frame_settings);
    // The three groups stand in a plain box of their own: screen readers take a titled frame as
    // the label of what lies directly in it, and would announce each group by the outer title.
    auto* frame_layout = new QVBoxLayout(frame_settings);
    auto* group_box = named(new QWidget(frame_settings), "settings_groups");
    frame_layout->addWidget(group_box);
    auto* groups = new QHBoxLayout(group_box);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(GROUP_GAP);

    frame_dur = named(new QGroupBox(group_box), "frame_dur");
    rb_dur_keep = named(new QRadioButton(frame_dur), "rb_dur_keep");
    rb_dur_infinite = named(new QRadioButton(frame_dur), "rb_dur_infinite");
    rb_dur_fixed = named(new QRadioButton(frame_dur), "rb_dur_fixed");
    // The entry holds a text from the start although its mode is not chosen. No signal ties it to
    // the radio button, so it can be edited in each mode, and settings_input reads it whichever
    // button is checked.
    entry_dur_fixed = entry(frame_dur, "entry_dur_fixed", NUMBER_ENTRY_CHARS, "60");
    lbl_dur_hint = named(new WrapLabel(frame_dur, true), "lbl_dur_hint");
    auto* dur = new QVBoxLayout(frame_dur);
    dur->addWidget(rb_dur_keep);
    dur->addWidget(rb_dur_infinite);
    dur->addLayout(radio_with_entry(rb_dur_fixed, entry_dur_fixed));
    dur->addWidget(lbl_dur_hint);
    dur->addStretch(1);
    // All three groups start on "keep", which is also what settings_input falls back to when
    // neither of a group's other buttons is checked.
    rb_dur_keep->setChecked(true);

    frame_trans_dur = named(new QGroupBox(group_box), "frame_trans_dur");
    rb_trans_dur_keep = named(new QRadioButton(frame_trans_dur), "rb_trans_dur_keep");
    rb_trans_dur_zero = named(new QRadioButton(frame_trans_dur), "rb_trans_dur_zero");
    rb_trans_dur_fixed = named(new QRadioButton(frame_trans_dur), "rb_trans_dur_fixed");
    entry_trans_dur_fixed =
        entry(frame_trans_dur, "entry_trans_dur_fixed", NUMBER_ENTRY_CHARS, "2");
    auto* trans_dur = new QVBoxLayout(frame_trans_dur);
    trans_dur->addWidget(rb_trans_dur_keep);
    trans_dur->addWidget(rb_trans_dur_zero);
    trans_dur->addLayout(radio_with_entry(rb_trans_dur_fixed, entry_trans_dur_fixed));
    trans_dur->addStretch(1);
    rb_trans_dur_keep->setChecked(true);

    frame_trans_type = named(new QGroupBox(group_box), "frame_trans_type");
    rb_trans_type_keep = named(new QRadioButton(frame_trans_type), "rb_trans_type_keep");
    rb_trans_type_set = named(new QRadioButton(frame_trans_type), "rb_trans_type_set");
    entry_trans_type = entry(frame_trans_type, "entry_trans_type", TYPE_ENTRY_CHARS, "NONE");
    rb_trans_type_delete = named(new QRadioButton(frame_trans_type), "rb_trans_type_delete");
    lbl_trans_type_hint = named(new WrapLabel(frame_trans_type, true), "lbl_trans_type_hint");
    auto* trans_type = new QVBoxLayout(frame_trans_type);
    trans_type->addWidget(rb_trans_type_keep);
    trans_type->addLayout(radio_with_entry(rb_trans_type_set, entry_trans_type));
    trans_type->addWidget(rb_trans_type_delete);
    trans_type->addWidget(lbl_trans_type_hint);
    trans_type->addStretch(1);
    rb_trans_type_keep->setChecked(true);

    // Aligned to the top left, each frame keeps its own preferred height instead of being
    // stretched to that of the tallest group.
    groups->addWidget(frame_dur, 0, Qt::AlignTop | Qt::AlignLeft);
    groups->addWidget(frame_trans_dur, 0, Qt::AlignTop | Qt::AlignLeft);
    groups->addWidget(frame_trans_type, 0, Qt::AlignTop | Qt::AlignLeft);
    // The Cues row as a column of its own, about level with the groups' first lines (below
    // their titles).
    row_cue_selection->setParent(frame_settings);
    // The top margin is one line of the group box's font, which stands for the height of the
    // neighbouring titles; the left margin sets the row off from the groups.
    row_cue_selection->setContentsMargins(CUES_GAP, frame_dur->fontMetrics().height(), 0, 0);
    // The row and the stretch after it both have factor 1, so they share the width left over by
    // the three groups, which have factor 0.
    groups->addWidget(row_cue_selection, 1, Qt::AlignTop);
    groups->addStretch(1);
}

// Lays out the overview on the left and the log with the buttons on the right. The overview has
// the only stretch factor in the outer row, so a wider window gives its extra width to the
// overview.
void VelkinDurationTransitionTool::build_working_area()
{
    auto* area = new QHBoxLayout(working_area());
    area->setContentsMargins(0, 0, 0, 0);

    frame_overview = named(new QGroupBox(working_area()), "frame_overview");
    auto* overview = new QVBoxLayout(frame_overview);
    // How many cues the selection holds, above the overview (hidden while it holds every cue).
    lbl_overview_selection = named(new QLabel(frame_overview), "lbl_overview_selection");
    // Plain text keeps Qt from guessing the format, so a text with angle brackets would show as
    // written instead of being read as markup.
    lbl_overview_selection->setTextFormat(Qt::PlainText);
    lbl_overview_selection->setWordWrap(true);
    lbl_overview_selection->setVisible(false);
    overview->addWidget(lbl_overview_selection);
    // The pane shows the text; the editor, in the same place, takes it over once the user types.
    // The stack shows one at a time, so Tab reaches only the one in view.
    overview_stack_ = new QStackedLayout;
    overview->addLayout(overview_stack_);
    // Mind the order of the sizes: the pane takes columns before lines, while the text area below
    // takes lines before columns. All are plain integers, so a swapped pair would still compile.
    txt_overview = named(new common_widgets::PreviewPane(OVERVIEW_COLUMNS, OVERVIEW_LINES,
                                                         frame_overview),
                         "txt_overview");
    common_widgets::read_with_line_feeds(txt_overview);
    // The pane does not carry out an edit itself; it passes the edit on as a step, a function that
    // edit_overview runs on the real editor.
    txt_overview->on_edit = [this](const std::function<void(QPlainTextEdit&)>& step) {
        edit_overview(step);
    };
    overview_stack_->addWidget(txt_overview);
    txt_overview_edit = named(new batchframe::TextArea(OVERVIEW_LINES, OVERVIEW_COLUMNS,
                                                       frame_overview),
                              "txt_overview_edit");
    // Without wrapping, a long line runs on to the side, so a line of the text stays one line on
    // the screen.
    txt_overview_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Its lines are joined by line separators (see set_long_plain_text): screen readers get them
    // as line feeds.
    common_widgets::read_with_line_feeds(txt_overview_edit);
    overview_stack_->addWidget(txt_overview_edit);
    // The stack's current widget is also the record of which state the overview is in:
    // show_overview looks at it to learn whether the editor has taken over.
    overview_stack_->setCurrentWidget(txt_overview);
    area->addWidget(frame_overview, 1);

    txt_log->set_text_size(LOG_LINES, LOG_CHARS);
    auto* column = new QVBoxLayout;
    column->addWidget(frame_log, 1);
    // Side by side: the settings column beside the Cues row may take a line more on a small
    // laptop screen with a large font, and the window must still fit its height.
    auto* buttons = new QHBoxLayout;
    // The save button alone has a stretch factor and takes the spare width of the button row.
    buttons->addWidget(btn_save, 1);
    buttons->addWidget(btn_review);
    buttons->addWidget(btn_quit);
    column->addLayout(buttons);
    area->addLayout(column);
}

// Sets texts and accessible names and touches no setting, so it can run again without losing what
// the user chose. One mnemonic assigner passes through all the captions, those of the Cues row
// included, so that they draw on the same set of letters.
void VelkinDurationTransitionTool::translate_tool(MnemonicAssigner& mnemonics)
{
    set_frame_title(frame_settings, tq("frame_settings_title"));
    set_frame_title(frame_dur, tq("frame_dur_title"));
    rb_dur_keep->setText(mnemonics.caption(tq("dur_keep")));
    rb_dur_infinite->setText(mnemonics.caption(tq("dur_infinite")));
    rb_dur_fixed->setText(mnemonics.caption(tq("dur_fixed_label")));
    lbl_dur_hint->setText(tq("dur_hint"));
    set_frame_title(frame_trans_dur, tq("frame_trans_dur_title"));
    rb_trans_dur_keep->setText(mnemonics.caption(tq("trans_dur_keep")));
    rb_trans_dur_zero->setText(mnemonics.caption(tq("trans_dur_zero")));
    rb_trans_dur_fixed->setText(mnemonics.caption(tq("trans_dur_fixed_label")));
    set_frame_title(frame_trans_type, tq("frame_trans_type_title"));
    rb_trans_type_keep->setText(mnemonics.caption(tq("trans_type_keep")));
    rb_trans_type_set->setText(mnemonics.caption(tq("trans_type_set_label")));
    rb_trans_type_delete->setText(mnemonics.caption(tq("trans_type_delete")));
    lbl_trans_type_hint->setText(tq("trans_type_hint"));
    translate_cue_selection(mnemonics);
    set_frame_title(frame_overview, tq("frame_overview_title"));
    // The line above the overview holds a translated text too, so it has to be made again with the
    // others.
    mark_selected_cues();

    // From here on names are derived from the titles and captions set above; moved further up,
    // they would be built from the earlier texts.
    entry_dur_fixed->setAccessibleName(entry_name(frame_dur, rb_dur_fixed));
    entry_trans_dur_fixed->setAccessibleName(entry_name(frame_trans_dur, rb_trans_dur_fixed));
    entry_trans_type->setAccessibleName(entry_name(frame_trans_type, rb_trans_type_set));
    txt_overview->setAccessibleName(accessible_name_from(frame_overview->title()));
    // The editor stands in the pane's place, so it goes by the same name and the change from one
    // to the other is not announced as a different field.
    txt_overview_edit->setAccessibleName(txt_overview->accessibleName());
}

// Looks the list up anew at each call, so no pointer into an earlier show is kept across a load.
// Callers have to allow for nullptr.
const json::Array* VelkinDurationTransitionTool::cue_list() const
{
    const json::Value* show = show_object();
    return show != nullptr ? batchframe::cue_array_of(*show) : nullptr;
}

// The line table goes first: without it mark_selected_cues removes the marks, so the old show's
// line numbers are not applied to the text that replaces it.
void VelkinDurationTransitionTool::load_starting()
{
    overview_first_lines_.reset();
    show_overview({});
    mark_selected_cues();
}

std::size_t VelkinDurationTransitionTool::loaded_cue_count() const
{
    const json::Array* cues = cue_list();
    return cues != nullptr ? cues->size() : 0;
}

// A loaded show without cues still gets its overview filled, but saving and reviewing stay
// disabled, as there is nothing they could change.
void VelkinDurationTransitionTool::load_finished()
{
    _fill_cue_overview();
    btn_save->setEnabled(loaded_cue_count() > 0);
    btn_review->setEnabled(btn_save->isEnabled());
}

// Makes the text and the table of line starts in one go, so that they fit each other. The table is
// a new vector each time, not the old one refilled, because the marking function set earlier may
// still hold the old one. It becomes the member before mark_selected_cues runs, which needs it.
void VelkinDurationTransitionTool::_fill_cue_overview()
{
    auto first_lines = std::make_shared<std::vector<std::size_t>>();
    show_overview(cue_overview_text(cue_list(), first_lines.get()));
    overview_first_lines_ = std::move(first_lines);
    mark_selected_cues();
}

void VelkinDurationTransitionTool::cue_selection_changed()
{
    mark_selected_cues();
}

// Brings the line above the overview and the marks in step with the Cues row. It is called after
// each change of the selection, the text or the language, and works out both from scratch, so
// calling it once too often does no harm.
void VelkinDurationTransitionTool::mark_selected_cues()
{
    const json::Array* cues = show_loaded() ? cue_list() : nullptr;
    const SelectionStatus status = cue_selection_status(cues);
    // Shown before the early return below, so that a selection with a problem is still reported
    // although it gets no marks.
    show_selection_status(*lbl_overview_selection, status.text, status.problem);

    // Marks only while part of the cues is selected: with every cue the overview reads as ever.
    if (cues == nullptr || status.text.isEmpty() || status.problem || !overview_first_lines_ ||
        overview_first_lines_->size() != cues->size() + 1) {
        // This also covers a missing table and one that does not fit the cue list: it must have
        // one entry for each cue and one more for the line count, so 3 cues need 4 entries.
        txt_overview->set_marks(nullptr);
        return;
    }
    // One flag per entry of the cue array. An entry that is not a JSON object stays unmarked even
    // when its number is selected. The flags are shared, so copying the marking function does not
    // copy them.
    auto selected = std::make_shared<std::vector<bool>>(cues->size(), false);
    for (std::size_t index : status.selected)
        (*selected)[index] = (*cues)[index].is_object();
    // The function outlives this call, so it captures shared pointers to the flags and the table
    // and not the window's member, which a later load replaces.
    txt_overview->set_marks([selected, first_lines = overview_first_lines_](std::size_t line) {
        const auto after = std::upper_bound(first_lines->begin(), first_lines->end(), line);
        const auto cue = static_cast<std::size_t>(after - first_lines->begin()) - 1;
        // The bound catches both ends. A line past the text, such as 5 in that table, gives cue 2
        // of 2; a line before the first start gives 0 - 1, which wraps to the largest value.
        // Neither is marked.
        return cue < selected->size() && (*selected)[cue];
    });
}

bool VelkinDurationTransitionTool::overview_line_marked(int line) const
{
    return txt_overview->marked(line);
}

// Puts a new text into the pane and, if the editor had taken over, returns to the pane first. What
// the user typed into the editor is dropped.
void VelkinDurationTransitionTool::show_overview(std::string text)
{
    if (overview_stack_->currentWidget() == txt_overview_edit) {
        // Asked before the switch, because hiding the editor takes the focus from it and the
        // answer would then be lost.
        const bool had_focus = txt_overview_edit->hasFocus();
        overview_stack_->setCurrentWidget(txt_overview);
        txt_overview_edit->clear();
        if (had_focus)
            txt_overview->setFocus(Qt::OtherFocusReason);
    }
    // The emptiness test is evaluated before the branch that moves the text away, so using both in
    // one expression is in order.
    txt_overview->set_text(
        QString(), text.empty() ? nullptr
                                : common_widgets::utf8_lines_part(std::move(text),
                                                                  OVERVIEW_LINES_PER_ENTRY));
}

// The first edit puts the whole text into the editor, once, and then takes the step there;
// further steps reach the editor directly.
void VelkinDurationTransitionTool::edit_overview(const std::function<void(QPlainTextEdit&)>& step)
{
    common_widgets::hand_over_to_editor(*txt_overview, *txt_overview_edit, *overview_stack_,
                                        [this](QPlainTextEdit& editor) {
                                            set_long_plain_text(editor, txt_overview->text());
                                        });
    // Runs after the hand-over, so the first keystroke acts on the full text and not on an empty
    // editor.
    step(*txt_overview_edit);
}

// A plain snapshot of the controls. The texts are taken in each mode and are not checked here;
// read_settings does that for saving and reviewing.
SettingsInput VelkinDurationTransitionTool::settings_input() const
{
    SettingsInput input;
    input.duration_mode = rb_dur_fixed->isChecked()      ? DurationMode::fixed
                          : rb_dur_infinite->isChecked() ? DurationMode::infinite
                                                         : DurationMode::keep;
    input.duration_text = entry_dur_fixed->text().toStdString();
    input.transition_duration_mode = rb_trans_dur_fixed->isChecked() ? TransitionDurationMode::fixed
                                     : rb_trans_dur_zero->isChecked()
                                         ? TransitionDurationMode::zero
                                         : TransitionDurationMode::keep;
    input.transition_duration_text = entry_trans_dur_fixed->text().toStdString();
    input.type_mode = rb_trans_type_set->isChecked()      ? TransitionTypeMode::set
                      : rb_trans_type_delete->isChecked() ? TransitionTypeMode::remove
                                                          : TransitionTypeMode::keep;
    input.type_text = entry_trans_type->text().toStdString();
    return input;
}

// Takes the controls as they stand, without checked_settings, so storing a preset raises no
// message about a wrong number.
json::Value VelkinDurationTransitionTool::preset_settings() const
{
    return preset_settings_json(settings_input());
}

std::vector<presets::Unapplied>
VelkinDurationTransitionTool::apply_preset(const json::Value& settings)
{
    // Starts from the present controls, so the result is complete and can be written back without
    // asking what the preset held. If it gives just a duration of mode fixed with text "90", the
    // other two groups get back the values they already had.
    const PresetApplication applied = apply_preset_settings(settings, settings_input());
    const SettingsInput& input = applied.input;
    // Checking one button clears the others of its group, so no button has to be unchecked by
    // hand.
    switch (input.duration_mode) {
    case DurationMode::keep:
        rb_dur_keep->setChecked(true);
        break;
    case DurationMode::infinite:
        rb_dur_infinite->setChecked(true);
        break;
    case DurationMode::fixed:
        rb_dur_fixed->setChecked(true);
        break;
    }
    entry_dur_fixed->setText(QString::fromStdString(input.duration_text));
    switch (input.transition_duration_mode) {
    case TransitionDurationMode::keep:
        rb_trans_dur_keep->setChecked(true);
        break;
    case TransitionDurationMode::zero:
        rb_trans_dur_zero->setChecked(true);
        break;
    case TransitionDurationMode::fixed:
        rb_trans_dur_fixed->setChecked(true);
        break;
    }
    entry_trans_dur_fixed->setText(QString::fromStdString(input.transition_duration_text));
    switch (input.type_mode) {
    case TransitionTypeMode::keep:
        rb_trans_type_keep->setChecked(true);
        break;
    case TransitionTypeMode::set:
        rb_trans_type_set->setChecked(true);
        break;
    case TransitionTypeMode::remove:
        rb_trans_type_delete->setChecked(true);
        break;
    }
    entry_trans_type->setText(QString::fromStdString(input.type_text));
    // Nothing is reported here; the caller gets the parts that could not be applied and decides
    // how to tell the user.
    return applied.unapplied;
}

void VelkinDurationTransitionTool::review()
{
    if (!require_loaded_show())
        return;
    const std::optional<CueSettings> settings = checked_settings();
    if (!settings)
        return;
    // Runs the same apply_to_cues as a save, but with a place for records, so the list shown
    // follows from the code that makes the change. The function captures local variables by
    // reference and must not be kept beyond this call.
    review_changes([&](json::Array& cues, batchframe::DocumentEdit& edit, ChangeRecords* records) {
        return apply_to_cues(cues, *settings, cue_selection().selection, edit, records);
    });
}

// Tells the user about a wrong setting itself, so callers just stop when they get nothing. Both
// number errors share one message.
std::optional<CueSettings> VelkinDurationTransitionTool::checked_settings()
{
    const SettingsResult read = read_settings(settings_input());
    switch (read.error) {
    case SettingsError::none:
        return read.settings;
    case SettingsError::duration_number:
    case SettingsError::transition_duration_number:
        desktop().error(this, tq("msg_error_number_title"), tq("msg_error_number_body"));
        return std::nullopt;
    case SettingsError::type_empty:
        desktop().error(this, tq("msg_error_type_title"), tq("msg_error_type_empty"));
        return std::nullopt;
    }
    // Reached for no listed error; it gives the function a result should the value match no case.
    return std::nullopt;
}

void VelkinDurationTransitionTool::apply_and_save()
{
    // The cue list is set exactly while a show is loaded.
    if (!require_loaded_show() || !require_usable_selection(cue_list()))
        return;
    // A cancelled dialog gives no path and ends the save without a message.
    const std::optional<QString> path = ask_save_path();
    if (!path)
        return;

    // Read after the path is chosen but before anything is written, so a wrong number leaves the
    // chosen file untouched.
    const std::optional<CueSettings> settings = checked_settings();
    if (!settings)
        return;

    std::size_t changed = 0;
    // The count reaches the texts below through the reference "changed". On failure the function
    // ends here, so neither the log nor the message claims a save.
    if (!save_changed_show(
            *path,
            [&](json::Array& cues, batchframe::DocumentEdit& edit) {
                return apply_to_cues(cues, *settings, cue_selection().selection, edit);
            },
            changed))
        return;
    // Logged before the check for closing, so the log gets its line even when the message box is
    // left out.
    log(tq("log_save_done_duration", {{"path", path->toStdString()}, {"changed", changed}}));
    // Closed during the write, the window closes now instead.
    if (!busy_work().closing())
        desktop().information(this, tq("msg_info_done_title"),
                              tq("msg_info_done_body_duration", {{"changed", changed}}));
}

}  // namespace velkin::timewright
