// SPDX-License-Identifier: MIT
// The window of the duration and transition tool: the batch frame plus the three mode settings
// and the cue overview.
//
// Data flow: a load (in the frame) clears the overview, and after a successful one fills it from
// the loaded show's `patternCue` and enables the action button when there is at least one cue.
// The overview is a pane that lays out only the lines in view; the first edit hands its text to
// an editor in its place (nothing reads the overview back, but it takes typing as a text area).
// The Cues row (in the settings frame) selects the cues a save changes: each change of it marks
// the selected cues' lines in the overview, which still lists every cue, and says above it how
// many of all are selected; the overview's text itself is not made again. While it holds part
// of the cues, the settings frame's title names their number (selected_cues_texts). The overview
// numbers the cues from 1, as the Cues row counts them.
// apply_and_save refuses a selection that cannot be read or holds no cue, asks for the output
// path, then reads the settings from the radio buttons and entries, applies them to the selected
// cues of the loaded document while it is written, and takes the change back. The loaded document
// and the overview never change by a save. A preset reads and sets the settings area only.
#pragma once

#include "batch_frame.h"
#include "timewright_core.h"
#include "timewright_preset.h"

#include <QString>

#include <optional>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStackedLayout;

namespace velkin::common_widgets {
class PreviewPane;
}  // namespace velkin::common_widgets

namespace velkin::timewright {

class VelkinDurationTransitionTool : public batchframe::BatchToolFrame {
    Q_OBJECT
public:
    // program_dir holds the language files (the resource directory when run), settings_dir
    // "config.cfg"; an empty settings_dir means program_dir.
    VelkinDurationTransitionTool(Desktop& desktop, std::filesystem::path program_dir,
                                 std::filesystem::path settings_dir = {},
                                 QWidget* parent = nullptr);

    void _fill_cue_overview();
    void apply_and_save();
    // "Review changes": the list of what a save with the current settings would change.
    void review();

    // The overview lines marked as selected, counted from its first line (for the program's
    // tests).
    bool overview_line_marked(int line) const;
    // A preset holds the three modes with their texts; applying one sets the radio buttons and
    // entries.
    json::Value preset_settings() const override;
    std::vector<presets::Unapplied> apply_preset(const json::Value& settings) override;

protected:
    void translate_tool(MnemonicAssigner& mnemonics) override;
    void selected_cues_texts() override;
    void load_starting() override;
    std::size_t loaded_cue_count() const override;
    void load_finished() override;
    void cue_selection_changed() override;

private:
    // The settings as read from the controls; nothing (the user told why) when they are wrong.
    std::optional<CueSettings> checked_settings();
    void build_settings_area();
    void build_working_area();
    SettingsInput settings_input() const;
    // The cue list: the show's `patternCue` array, nullptr for the empty list of a show without
    // one. It is set exactly while a show is loaded.
    const json::Array* cue_list() const;
    // Shows the overview text in the pane (the editor gives way to it); empty clears it.
    void show_overview(std::string text);
    void edit_overview(const std::function<void(QPlainTextEdit&)>& step);
    // The line above the overview and the marks of the selected cues' lines.
    void mark_selected_cues();

    QGroupBox* frame_settings = nullptr;
    QGroupBox* frame_dur = nullptr;
    QRadioButton* rb_dur_keep = nullptr;
    QRadioButton* rb_dur_infinite = nullptr;
    QRadioButton* rb_dur_fixed = nullptr;
    QLineEdit* entry_dur_fixed = nullptr;
    QLabel* lbl_dur_hint = nullptr;
    QGroupBox* frame_trans_dur = nullptr;
    QRadioButton* rb_trans_dur_keep = nullptr;
    QRadioButton* rb_trans_dur_zero = nullptr;
    QRadioButton* rb_trans_dur_fixed = nullptr;
    QLineEdit* entry_trans_dur_fixed = nullptr;
    QGroupBox* frame_trans_type = nullptr;
    QRadioButton* rb_trans_type_keep = nullptr;
    QRadioButton* rb_trans_type_set = nullptr;
    QLineEdit* entry_trans_type = nullptr;
    QRadioButton* rb_trans_type_delete = nullptr;
    QLabel* lbl_trans_type_hint = nullptr;
    QGroupBox* frame_overview = nullptr;
    QLabel* lbl_overview_selection = nullptr;
    common_widgets::PreviewPane* txt_overview = nullptr;
    batchframe::TextArea* txt_overview_edit = nullptr;
    QStackedLayout* overview_stack_ = nullptr;
    // The line each cue's text starts on in the overview, and the count of all its lines last.
    std::shared_ptr<const std::vector<std::size_t>> overview_first_lines_;
};

}  // namespace velkin::timewright
