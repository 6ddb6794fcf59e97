// SPDX-License-Identifier: MIT
#include "slotshuffle_window.h"

#include "batch_widgets.h"
#include "desktop/cue_selection_row.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace velkin::slotshuffle {

namespace {

using batchframe::plain_label;
using batchframe::WrapLabel;
using batchframe::set_frame_title;

constexpr int MAP_MENU_CHARS = 5;
constexpr int MAP_TEXT_GAP = 10;
constexpr int CUES_GAP = 40;  // between the menus and the Cues row beside them
constexpr int LOG_LINES = 10;

const batchframe::ToolKeys KEYS = {
    "app_title_groups",        "label_source_show_json_groups", "hint_groups_info",
    "frame_meta_title_groups", "footer_author_groups",          "button_save_as",
    PRESET_TOOL,
};

}  // namespace

// The two build steps create the menus and lay out the frame's own widgets; they must come before
// finish_frame, whose list would otherwise hold null menu pointers. The texts come last, since
// translate_tool writes into the labels made by build_settings_area.
VelkinGroupRemapGUI::VelkinGroupRemapGUI(Desktop& desktop, std::filesystem::path program_dir,
                                         std::filesystem::path settings_dir, QWidget* parent)
    : BatchToolFrame(desktop, program_dir, settings_dir.empty() ? program_dir : settings_dir, KEYS,
                     parent)
{
    build_settings_area();
    build_working_area();
    finish_frame({opt_map_group[0], opt_map_group[1], opt_map_group[2], opt_map_group[3],
                  row_cue_selection->numbers_entry(), row_cue_selection->name_entry(), txt_log,
                  btn_save, btn_review, btn_quit});
    connect(btn_save, &QPushButton::clicked, this, &VelkinGroupRemapGUI::save_as);
    connect(btn_review, &QPushButton::clicked, this, [this] {
        // The menus are read once, at the click. The lambda refers to this local copy, so it is
        // valid just while this handler runs. Unlike save_as, a review does not ask about a
        // mapping that takes a group twice.
        const Mapping chosen = mapping();
        review_changes(
            [&](json::Array& cues, batchframe::DocumentEdit& edit, ChangeRecords* records) {
                return _apply_group_mapping_to_cues(cues, chosen, cue_selection().selection,
                                                    edit, records);
            });
    });
    apply_translations();
}

// Lays out a grid of three columns: the explanation in row 0, the label and menu of new group n in
// row n, the hint in row 5. The Cues row fills the third column beside the menus.
void VelkinGroupRemapGUI::build_settings_area()
{
    auto* area = new QVBoxLayout(settings_area());
    area->setContentsMargins(0, 0, 0, 0);
    frame_map = new QGroupBox(settings_area());
    frame_map->setObjectName(QStringLiteral("frame_map"));
    area->addWidget(frame_map);

    auto* grid = new QGridLayout(frame_map);
    // The third column takes the spare width, which keeps the menus close to their labels.
    grid->setColumnStretch(2, 1);
    lbl_map_info = new WrapLabel(frame_map);
    lbl_map_info->setObjectName(QStringLiteral("lbl_map_info"));
    lbl_map_info->setContentsMargins(0, 0, 0, MAP_TEXT_GAP);
    grid->addWidget(lbl_map_info, 0, 0, 1, 3, Qt::AlignLeft);
    for (int n = 1; n <= 4; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        lbl_map_group[i] = plain_label(frame_map);
        lbl_map_group[i]->setObjectName(QStringLiteral("lbl_map_group_%1").arg(n));
        opt_map_group[i] = new QComboBox(frame_map);
        opt_map_group[i]->setObjectName(QStringLiteral("opt_map_group_%1").arg(n));
        // Old group g stands at index g - 1. mapping() and apply_preset count on this order and do
        // not read the item texts, so an item added in front would shift every choice.
        for (int old = 1; old <= 4; ++old)
            opt_map_group[i]->addItem(QString::number(old));
        // Menu n starts on old group n, which together is the identity mapping 1, 2, 3, 4.
        opt_map_group[i]->setCurrentIndex(n - 1);
        opt_map_group[i]->setMinimumContentsLength(MAP_MENU_CHARS);
        opt_map_group[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        lbl_map_group[i]->setBuddy(opt_map_group[i]);
        grid->addWidget(lbl_map_group[i], n, 0, Qt::AlignLeft);
        grid->addWidget(opt_map_group[i], n, 1, Qt::AlignLeft);
    }
    lbl_map_hint = new WrapLabel(frame_map, true);
    lbl_map_hint->setObjectName(QStringLiteral("lbl_map_hint"));
    lbl_map_hint->setContentsMargins(0, MAP_TEXT_GAP, 0, 0);
    grid->addWidget(lbl_map_hint, 5, 0, 1, 3, Qt::AlignLeft);
    // The Cues row beside the four menus: the frame gets no taller.
    row_cue_selection->setParent(frame_map);
    row_cue_selection->setContentsMargins(CUES_GAP, 0, 0, 0);
    // Starts at row 1 and spans four rows, exactly those of the menus; a fifth menu would need a
    // longer span and a lower row for the hint.
    grid->addWidget(row_cue_selection, 1, 2, 4, 1, Qt::AlignTop | Qt::AlignLeft);
}

void VelkinGroupRemapGUI::build_working_area()
{
    auto* area = new QHBoxLayout(working_area());
    area->setContentsMargins(0, 0, 0, 0);
    txt_log->set_text_size(LOG_LINES, 0);
    // The log has the stretch and so takes the extra width, while the buttons keep theirs.
    area->addWidget(frame_log, 1);
    auto* column = new QVBoxLayout;
    column->addWidget(btn_save);
    column->addWidget(btn_review);
    column->addWidget(btn_quit);
    // Takes the spare height below the buttons, which holds them together at the top.
    column->addStretch(1);
    area->addLayout(column);
}

// Sets the texts for the current language. The selection status is rebuilt at the end because its
// text was made earlier and would otherwise stay as it was.
void VelkinGroupRemapGUI::translate_tool(MnemonicAssigner& mnemonics)
{
    set_frame_title(frame_map, tq("frame_map_title_groups"));
    lbl_map_info->setText(tq("map_info_text"));
    for (int n = 1; n <= 4; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        lbl_map_group[i]->setText(mnemonics.caption(tq("map_group_line", {{"new", n}})));
        // Taken from the label after its caption is set, so that the menu's accessible name
        // follows the new text.
        opt_map_group[i]->setAccessibleName(accessible_name_from(lbl_map_group[i]->text()));
    }
    lbl_map_hint->setText(tq("map_hint_text"));
    translate_cue_selection(mnemonics);
    update_selection_status();
}

// Gives a pointer into the loaded show, not a copy, and nullptr when there is no show object.
// Callers fetch it anew each time instead of keeping it.
const json::Array* VelkinGroupRemapGUI::cue_list() const
{
    const json::Value* show = show_object();
    return show != nullptr ? batchframe::cue_array_of(*show) : nullptr;
}

void VelkinGroupRemapGUI::cue_selection_changed()
{
    update_selection_status();
}

// Called after a load, after a change of the selection and after a translation, the three events
// that can make the status text out of date. Without a loaded show the status is worked out from
// nullptr.
void VelkinGroupRemapGUI::update_selection_status()
{
    const SelectionStatus status = cue_selection_status(show_loaded() ? cue_list() : nullptr);
    row_cue_selection->set_status(status.text, status.problem);
}

void VelkinGroupRemapGUI::load_finished()
{
    // Also a show without cues may be saved, for its metadata alone.
    btn_save->setEnabled(true);
    btn_review->setEnabled(true);
    update_selection_status();
}

// Turns menu indexes into group numbers: indexes 1, 0, 2, 3 give {2, 1, 3, 4}. The result is a
// copy that later menu changes do not affect.
Mapping VelkinGroupRemapGUI::mapping() const
{
    Mapping result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = opt_map_group[i]->currentIndex() + 1;
    return result;
}

json::Value VelkinGroupRemapGUI::preset_settings() const
{
    return preset_settings_json(mapping());
}

// The menus are set even when the preset's mapping could not be used: they then go back to 1, 2,
// 3, 4 instead of keeping the earlier choice, and the returned list names what was refused. The
// mapping is within 1 to 4 in both cases, so each index exists.
std::vector<presets::Unapplied> VelkinGroupRemapGUI::apply_preset(const json::Value& settings)
{
    const PresetApplication applied = apply_preset_settings(settings);
    for (std::size_t i = 0; i < opt_map_group.size(); ++i)
        opt_map_group[i]->setCurrentIndex(applied.mapping[i] - 1);
    return applied.unapplied;
}

void VelkinGroupRemapGUI::save_as()
{
    // The order matters: the cue list is looked up after the check for a loaded show has passed.
    if (!require_loaded_show() || !require_usable_selection(cue_list()))
        return;
    // One copy serves the question, the log and the write, so what the user confirmed is what gets
    // logged and applied, whatever the menus show by then.
    const Mapping chosen = mapping();
    // Asked just when a group is taken twice: 1,1,3,4 puts the first block in two slots and leaves
    // the second block out of the result.
    if (!is_permutation(chosen) &&
        !desktop().question(this, tq("msg_confirm_mapping_title"), tq("msg_confirm_mapping_body")))
        return;

    // The mapping stays in the log even when the save is then cancelled or fails.
    log(tq("log_mapping_header"));
    for (int n = 1; n <= 4; ++n)
        log(tq("log_mapping_line", {{"new", n}, {"old", chosen[static_cast<std::size_t>(n - 1)]}}));

    const std::optional<QString> path = ask_save_path();
    if (!path)
        return;
    std::size_t changed = 0;
    // The edit records its steps so that the change can be taken back afterwards. On failure the
    // method ends here, without the closing log line or message.
    if (!save_changed_show(
            *path,
            [&](json::Array& cues, batchframe::DocumentEdit& edit) {
                return _apply_group_mapping_to_cues(cues, chosen, cue_selection().selection,
                                                    edit);
            },
            changed))
        return;
    // The count covers cues, not blocks, and can be 0, as it is under the mapping 1, 2, 3, 4.
    log(tq("log_save_done", {{"path", path->toStdString()}, {"changed", changed}}));
    // Closed during the write, the window closes now instead.
    if (!busy_work().closing())
        desktop().information(this, tq("msg_info_done_title"),
                              tq("msg_info_done_body", {{"changed", changed}}));
}

}  // namespace velkin::slotshuffle
