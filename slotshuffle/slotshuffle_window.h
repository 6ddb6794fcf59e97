// SPDX-License-Identifier: MIT
// The window of the group remap tool: the batch frame plus the four mapping menus.
//
// Data flow: every successful load (in the frame) enables the action button. The Cues row (in
// the mapping frame) says in its status how many of the show's cues it selects. save_as refuses a
// selection that cannot be read or holds no cue, reads the mapping from the menus, asks when it
// is no permutation, logs it, asks for the output path, then remaps the group blocks of the
// selected cues of the loaded document while it is written, and takes the change back. The menus
// do nothing by themselves and the loaded document never changes by a save.
#pragma once

#include "batch_frame.h"
#include "slotshuffle_core.h"
#include "slotshuffle_preset.h"

#include <array>
#include <filesystem>

class QComboBox;
class QGroupBox;
class QLabel;

namespace velkin::slotshuffle {

class VelkinGroupRemapGUI : public batchframe::BatchToolFrame {
    Q_OBJECT
public:
    // program_dir holds the language files (the resource directory when run), settings_dir
    // "config.cfg"; an empty settings_dir means program_dir.
    VelkinGroupRemapGUI(Desktop& desktop, std::filesystem::path program_dir,
                        std::filesystem::path settings_dir = {}, QWidget* parent = nullptr);

    void save_as();
    // The mapping the four menus show.
    Mapping mapping() const;

    // A preset holds the mapping; applying one chooses it in the four menus.
    json::Value preset_settings() const override;
    std::vector<presets::Unapplied> apply_preset(const json::Value& settings) override;

protected:
    void translate_tool(MnemonicAssigner& mnemonics) override;
    void load_finished() override;
    void cue_selection_changed() override;

private:
    void build_settings_area();
    void build_working_area();
    void update_selection_status();
    const json::Array* cue_list() const;

    QGroupBox* frame_map = nullptr;
    QLabel* lbl_map_info = nullptr;
    std::array<QLabel*, 4> lbl_map_group{};
    std::array<QComboBox*, 4> opt_map_group{};
    QLabel* lbl_map_hint = nullptr;
};

}  // namespace velkin::slotshuffle
