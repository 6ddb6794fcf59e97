// SPDX-License-Identifier: MIT
// The main window of the group settings tool.
//
// Data flow: load_show() (the load button or Ctrl+O) asks for a show file and hands it to
// load_show_file(), which a file named on the command line or dropped on the window reaches
// directly; it reads the file and keeps it (path, document, cue list); the field rows
// and the group choice feed refresh_preview(), which shows the chosen group block of every cue and
// the operations the enabled rows make; apply() hands the show, the row states, the group and the
// two options to apply_changes(), which changes the document, saves it and talks back through this
// window's dialogs, log and preview. Every dialog, the browser and the clock go through Desktop.
//
// The Cues row (CueSelectionRow) holds the cue selection: each change of its texts is parsed and
// refreshes the preview, which then lists only the selected cues (each under its usual label) and
// says in its header how many of all are selected, as does the apply button's caption while the
// selection holds part of the cues; apply() hands the selection on with the rest.
//
// The preview is rebuilt on every slider step. Its text is a short head (header line and the
// operations) followed by the long cue part, which depends only on the document, the group, the
// selection and the language. The pane (PreviewPane) holds the head and a line index of the cue
// part, and makes the text of the cues in view on demand, so a rebuild never writes out the whole
// text; when only the head changed, only the head is replaced. The line counts of every cue's
// entry are kept per document, group and language, so a change of the selection only sums them
// over the selected cues. Typing into the pane hands the whole text to an editor
// (txt_preview_edit), which shows it until the next rebuild.
//
// The menu bar (WindowMenus, built in app_menus.cpp) offers the recent shows, which take the road
// of a file named on the command line, and the presets: a preset holds what preset_settings()
// reads from the settings column, and apply_preset() sets those controls as the user would.
//
// Undo (app_undo.cpp): an apply that saved leaves a LastApply; undo_last_apply() (the button
// beside apply, Ctrl+Z, Edit > Undo last apply) hands it and the show to the core's
// undo_last_apply(). A load drops it. document_source_ is what the document was read from or last
// written as, so the undo knows whether the apply's backup holds the document it replaced. The
// apply and the load end the text fields' own undo histories, so Ctrl+Z right after an apply
// reaches it even from the Cues row; typing after it is the field's to undo first.
#pragma once

#include "blockstamp_preset.h"
#include "cues/cue_selection.h"
#include "desktop/busy_work.h"
#include "desktop/desktop.h"
#include "desktop/desktop_conventions.h"
#include "desktop/qt_translations.h"
#include "field_row.h"
#include "lang.h"
#include "operations.h"
#include "undo.h"
#include "userfiles/presets.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpacerItem;
class QStackedLayout;

namespace velkin {
class CueSelectionRow;
class WindowMenus;
}  // namespace velkin

namespace velkin::common_widgets {
class PreviewPane;
struct LongTextPart;
}  // namespace velkin::common_widgets

namespace velkin::blockstamp {

class FieldArea;
using common_widgets::LongTextPart;
using common_widgets::PreviewPane;

class App final : public QWidget {
    Q_OBJECT

public:
    // The language files lie in resource_dir; "config.cfg" in settings_dir (an empty one means
    // resource_dir).
    App(Lang lang, Desktop& desktop, std::filesystem::path resource_dir,
        std::vector<std::string> pattern_id_options, std::filesystem::path settings_dir = {},
        QWidget* parent = nullptr);
    ~App() override;

    // The user's actions.
    void load_show();
    // Loads the file as if it had been chosen in load_show's open dialog.
    void load_show_file(const QString& chosen);
    void refresh_preview();
    void log(const std::string& text);
    void select_none();
    void language_changed();
    void apply();
    // Takes back the last apply of this window, after asking; nothing when there is none.
    void undo_last_apply();

    // State, for the program's tests.
    const Lang& lang() const { return lang_; }
    bool show_loaded() const;
    const LoadedShow* loaded_show() const { return show_ ? &*show_ : nullptr; }
    int target_group() const;
    const std::vector<FieldRow*>& field_rows() const { return rows_; }
    FieldRow* field_row(std::string_view key) const;
    // The busy state of the long actions (load, apply); tests make its steps slow.
    BusyWork& busy_work() const { return *busy_; }
    // The preview's whole text as it reads, whether the pane or its editor shows it.
    QString preview_text() const;
    // Whether the user's typing has turned the preview into its editor.
    bool preview_editing() const;
    // The cue selection as the Cues row reads, and that row.
    const ParsedCueSelection& cue_selection() const { return selection_; }
    CueSelectionRow& cue_selection_row() const { return *row_cue_selection; }
    // The menu bar: File with the recent shows, Presets.
    WindowMenus& menus() const { return *menus_; }
    // What a preset of this window holds: the settings column as it stands.
    PresetSettings preset_settings() const;
    // Sets the settings column to a preset's settings, as the user would, and refreshes the
    // preview; returns the parts the controls cannot take.
    std::vector<presets::Unapplied> apply_preset(const json::Value& settings);
    // Whether an apply of this window can be taken back (the undo's button and entry are enabled).
    bool can_undo() const { return last_apply_.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WindowInteraction;

    // What the preview's cue part was built from; the selection's revision is 0 while the part
    // lists every cue.
    struct CuesKey {
        std::uint64_t document_revision = 0;
        int group = 0;
        std::uint64_t lang_revision = 0;
        std::uint64_t selection_revision = 0;
        bool operator==(const CuesKey&) const = default;
    };
    using CueIndexes = std::shared_ptr<const std::vector<std::size_t>>;

    void build_top_bar();
    void build_file_frame();
    void build_settings_frame();
    void build_fields_frame();
    void build_preview_frame();
    void build_log_frame();
    void build_footer();
    void build_menus();
    void apply_texts();
    void update_file_line();
    void selection_changed();
    // The apply button's caption: every cue, or the number of selected ones.
    void update_apply_text();
    // `selected`: the cues the part lists, nullptr for every cue.
    void set_preview(const QString& head, const std::optional<CuesKey>& cues_key,
                     const CueIndexes& selected = nullptr);
    // The cues an apply changed in their number of lines, from the document revision it made.
    struct ReshapedCues {
        std::uint64_t document_revision = 0;
        int group = 0;
        std::vector<std::size_t> cues;
        std::size_t created = 0;  // blocks the apply created
    };
    // The selected cues holding the group's block, counted once per document, group and
    // selection.
    struct PresentCount {
        std::uint64_t document_revision = 0;
        int group = 0;
        std::uint64_t selection_revision = 0;
        std::size_t present = 0;
    };
    std::size_t present_count(const CuesKey& key, const CueIndexes& selected);
    // The cues the selection lists, once per document and selection; nullptr when it lists every
    // cue (so the preview reads exactly as without a selection).
    struct SelectedCues {
        std::uint64_t document_revision = 0;
        std::uint64_t selection_revision = 0;
        CueIndexes indexes;
    };
    CueIndexes selected_cues();
    // Where each cue's entry would start in a part listing every cue (see
    // preview_cue_first_lines), for the document, group and language of the key. After an apply
    // only the cues that gained lines are counted again.
    struct CueLines {
        CuesKey key;
        std::vector<std::size_t> first_lines;
    };
    const std::vector<std::size_t>& all_cue_lines(const CuesKey& key);
    std::shared_ptr<const LongTextPart> cue_part(const CuesKey& key, const CueIndexes& selected);
    // The shown part with each cue an apply changed read from a copy as it was before.
    std::shared_ptr<const LongTextPart> failed_apply_part(const ApplyOutcome& failed_apply) const;
    void edit_preview(const std::function<void(QPlainTextEdit&)>& step);
    std::vector<RowState> row_states() const;
    QString text(std::string_view key, const NamedValues& values = {}) const;
    // Runs the action with this window's interaction (its dialogs, log, preview and clock).
    void with_interaction(const std::function<void(Interaction&)>& action);
    // The undo (app_undo.cpp).
    void build_undo_button(QHBoxLayout& buttons);
    void build_undo_menu();
    void undo_menu_texts(MnemonicAssigner& mnemonics);
    void note_apply(const ApplyOutcome& outcome, const FileSnapshot& before);
    void note_load();
    void update_undo();
    // The list of what the last saved apply changed (the menu entry and the done box).
    void show_last_changes();
    ChangeListTexts change_texts() const;

    Lang lang_;
    Desktop& desktop_;
    WindowMenus* menus_ = nullptr;
    BusyWork* busy_ = nullptr;
    QtTranslations qt_translations_;
    std::filesystem::path resource_dir_;
    std::filesystem::path settings_dir_;
    std::vector<std::string> pattern_id_options_;
    std::optional<LoadedShow> show_;
    std::vector<FieldRow*> rows_;

    // Preview bookkeeping: the document changes on load and apply, the texts on a language switch.
    std::uint64_t document_revision_ = 0;
    std::uint64_t lang_revision_ = 0;
    std::optional<CuesKey> shown_key_;  // the cue part the pane shows, if it shows one
    CueIndexes shown_selected_;         // the cues it lists; nullptr for every cue
    std::optional<ReshapedCues> reshaped_;
    std::optional<PresentCount> present_;
    std::optional<SelectedCues> selected_;
    std::optional<CueLines> all_lines_;
    ParsedCueSelection selection_;
    std::uint64_t selection_revision_ = 0;
    bool writing_preview_ = false;
    bool applying_ = false;  // from the apply's first question to its end
    const std::vector<int>* inserting_lines_ = nullptr;  // block lines of the slice going in

    QLabel* lbl_language = nullptr;
    QComboBox* cmb_lang = nullptr;
    QGroupBox* lf_file = nullptr;
    QLabel* lbl_file_info = nullptr;
    QPushButton* btn_load = nullptr;
    QGroupBox* lf_settings = nullptr;
    QLabel* lbl_target_group = nullptr;
    QButtonGroup* var_group = nullptr;
    CueSelectionRow* row_cue_selection = nullptr;
    QCheckBox* chk_backup = nullptr;
    QCheckBox* chk_create_missing = nullptr;
    QGroupBox* lf_fields = nullptr;
    FieldArea* field_area_ = nullptr;  // the headings and the scrolling field rows
    QLabel* lbl_enabled_col = nullptr;
    QLabel* lbl_key_col = nullptr;
    QLabel* lbl_type_col = nullptr;
    QLabel* lbl_value_col = nullptr;
    QPushButton* btn_select_none = nullptr;
    QPushButton* btn_apply = nullptr;
    MnemonicAssigner apply_mnemonics_;  // the keys taken before the apply button's caption
    QGroupBox* lf_preview = nullptr;
    QStackedLayout* preview_stack_ = nullptr;
    PreviewPane* txt_preview = nullptr;
    QPlainTextEdit* txt_preview_edit = nullptr;  // holds the text once the user types into it
    QGroupBox* lf_log = nullptr;
    QPlainTextEdit* txt_log = nullptr;
    QLabel* lbl_footer = nullptr;
    QLabel* lbl_help = nullptr;

    std::optional<LastApply> last_apply_;
    FileSnapshot document_source_;
    QPushButton* btn_undo = nullptr;
    QMenu* menu_edit_ = nullptr;
    QAction* action_undo_ = nullptr;
    // What the last apply of this window saved, for "show changes": nothing before one and once
    // another show is loaded (the list would no longer be of the show the window holds).
    struct LastChanges {
        std::filesystem::path show;
        QDateTime time;
        ChangeRecords records;
    };
    std::optional<LastChanges> last_changes_;
    QAction* act_show_changes = nullptr;
};

}  // namespace velkin::blockstamp
