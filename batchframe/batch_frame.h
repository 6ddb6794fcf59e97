// SPDX-License-Identifier: MIT
// The window frame that both batch tools extend.
//
// Data flow: the "…" button (or Ctrl+O) asks the desktop for a file and runs load_show; a show
// file named on the command line or dropped on the window takes the same road. load_show reads
// and checks the document, keeps it (or drops it on failure), fills the three metadata fields and
// hands over to the tool through the load hooks. A tool's save action calls require_loaded_show
// and ask_save_path, then save_changed_show with its change: the loaded document is changed for
// the time of the write and is exactly what it was afterwards. Translated
// texts are looked up in the current table whenever they are shown; a language choice re-applies
// them all with fresh keyboard mnemonics, switches Qt's own texts (dialog buttons) along and
// rewrites the settings file. The Cues row (row_cue_selection) is the frame's: each change of its
// texts is parsed at once and handed to the tool (cue_selection_changed), which shows what it
// means and hands the selection to its change on saving. The menu bar (WindowMenus) opens shows as
// the "…" button and a drop do, remembers each loaded show in the recent list, and saves and
// applies the tool's presets through preset_settings and apply_preset; the show data fields are
// never in a preset.
#pragma once

#include "batch_language.h"
#include "batch_show.h"
#include "cli/text_format.h"
#include "cues/cue_selection.h"
#include "desktop/busy_work.h"
#include "desktop/desktop.h"
#include "desktop/desktop_conventions.h"
#include "desktop/qt_translations.h"
#include "json/json.h"
#include "showfile/file_snapshot.h"
#include "showfile/show_save.h"
#include "userfiles/presets.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velkin {
class CueSelectionRow;
class WindowMenus;
}  // namespace velkin

namespace velkin::batchframe {

class LinkLabel;
class TextArea;

// The translation keys that differ between the tools.
struct ToolKeys {
    std::string_view app_title;
    std::string_view source_label;
    std::string_view hint;
    std::string_view meta_title;
    std::string_view footer_author;
    std::string_view action_button;
    // Not a key: the tool's name for its presets (their folder and files).
    std::string_view preset_tool = {};
};

class BatchToolFrame : public QWidget {
    Q_OBJECT
public:
    // Reads the four language files from program_dir and the remembered language from
    // settings_dir (the same folder unless the program folder is read-only), builds the common
    // bands and leaves the settings and working areas to the tool, which calls
    // apply_translations once it has built them.
    BatchToolFrame(Desktop& desktop, std::filesystem::path program_dir,
                   std::filesystem::path settings_dir, const ToolKeys& keys,
                   QWidget* parent = nullptr);

    std::string t(std::string_view key, const NamedValues& values = {}) const;
    QString tq(std::string_view key, const NamedValues& values = {}) const;

    const std::string& current_language() const { return language_; }
    void set_language(const QString& code);
    void apply_translations();

    void browse_source();
    // Puts the path into the path field and loads it, as a choice in the open dialog does.
    void open_source(const QString& path);
    // False when the user cancelled the reading, which leaves everything as it was.
    bool load_show(const QString& path);
    void log(const QString& text);
    void on_help_link_clicked();

    // Show data and show object are both set by the last load.
    bool show_loaded() const { return show_data_.has_value(); }
    // The busy state of the long actions (load, save); tests make its steps slow.
    BusyWork& busy_work() const { return *busy_; }

    // Loads the show again from where it was loaded, keeping the metadata fields the user edited
    // (the others show the reloaded values) and the tool's settings.
    void reload_show();

    // The menu bar: File with the recent shows, Presets.
    WindowMenus& menus() const { return *menus_; }
    // The tool's settings as a preset's "settings" object (none by default), and setting them
    // from one as the user would; returns the parts the controls cannot take.
    virtual json::Value preset_settings() const;
    virtual std::vector<presets::Unapplied> apply_preset(const json::Value& settings);

protected:
    std::optional<std::string> _load_last_language() const;
    void _save_last_language() const;

    // Containers the tool fills with its own layouts, in the frame's order.
    QWidget* settings_area() const { return settings_area_; }
    QWidget* working_area() const { return working_area_; }

    // The tool's own texts, set after the frame's texts above the tool's areas and before the
    // action and quit buttons; captions that take a mnemonic get it from `mnemonics`.
    virtual void translate_tool(MnemonicAssigner& mnemonics) = 0;

    // The tool calls this once its areas are built. Tab order: the frame's controls above the
    // tool's areas, then `tool_widgets` (the tool's controls in visual order, its working area
    // with the log and both buttons included), then the help link. From then on a show file can
    // be dropped on any part of the window.
    void finish_frame(const QList<QWidget*>& tool_widgets);

    // Load hooks, in the order load_show runs them.
    virtual void load_starting() {}
    // After a failed load, when the document has been dropped.
    virtual void load_dropped() {}
    // The count of "log_show_loaded"; the default counts `patternCue` when it is an array.
    virtual std::size_t loaded_cue_count() const;
    // After the load's log line: the tool decides the action button's state.
    virtual void load_finished() = 0;

    const json::Value* show_data() const { return show_data_ ? &*show_data_ : nullptr; }
    const json::Value* show_object() const;
    ShowMetadata metadata_fields() const;

    // Save preparation. Each returns false (or nothing) when the save must stop; the user has
    // been told why where there is something to tell. require_loaded_show also refuses while
    // another action runs.
    bool require_loaded_show();
    std::optional<QString> ask_save_path();
    json::Value copy_for_save() const;
    bool write_output(const QString& path, const json::Value& copy);
    // Saves the loaded show with the metadata fields and the tool's change to path: the change is
    // made to the loaded document itself while it is written, and taken back afterwards, also
    // when the write fails. False when nothing was written; `changed` is the tool's count.
    bool save_changed_show(const QString& path, const CueChange& change, std::size_t& changed);
    // Shows the list of what the change would do to the loaded show's cues now, writing nothing:
    // the change is made to the loaded document and taken back at once.
    void review_changes(const RecordingChange& change);

    Desktop& desktop() const { return desktop_; }

    // The cue selection (batch_selection.cpp). The tool places the row in its settings area,
    // its entries into the tab order and its captions into translate_tool, in visual order.
    const ParsedCueSelection& cue_selection() const { return selection_; }
    void translate_cue_selection(MnemonicAssigner& mnemonics);
    // After each change of the row's texts, with cue_selection() parsed anew.
    virtual void cue_selection_changed() {}
    // What a status line says of the selection for a cue list: nothing while it holds every cue
    // (or there is no list); "N of M cues selected"; the reason, as a problem, while its numbers
    // cannot be read. With "N of M", the indexes of the selected elements come along.
    struct SelectionStatus {
        QString text;
        bool problem = false;
        std::vector<std::size_t> selected;
    };
    SelectionStatus cue_selection_status(const json::Array* cues) const;
    // Before a save: a selection whose numbers cannot be read, or that holds no cue of the list,
    // is refused with an error box that says why.
    bool require_usable_selection(const json::Array* cues);

    QGroupBox* frame_log = nullptr;
    TextArea* txt_log = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_review = nullptr;  // "Review changes", enabled with btn_save
    QPushButton* btn_quit = nullptr;
    CueSelectionRow* row_cue_selection = nullptr;

private:
    void build_frame();
    void build_cue_selection();
    void drop_show();
    class FrameSaveQuestions;
    // Saves the content to path through the save module, with its questions asked here and its
    // slow steps on the worker; tells the user why when nothing was written (false).
    bool save_to(const QString& path, const SaveContent& content);
    // Copies the loaded document afresh once saves have made it take much more memory than its
    // load did.
    void compact_if_grown(json::Value& document);

    Desktop& desktop_;
    BusyWork* busy_ = nullptr;
    WindowMenus* menus_ = nullptr;
    QtTranslations qt_translations_;
    std::filesystem::path program_dir_;
    std::filesystem::path settings_dir_;
    ToolKeys keys_;
    std::array<TranslationTable, LANGUAGE_CODES.size()> tables_;
    std::string language_;

    std::optional<json::Value> show_data_;
    // What the loaded document's arena took when it was loaded or last copied afresh.
    std::size_t loaded_bytes_ = 0;
    std::filesystem::path show_path_;
    FileSnapshot snapshot_;
    // What the metadata fields showed after the load; a field still showing it was not edited.
    ShowMetadata loaded_metadata_;
    ParsedCueSelection selection_;

    QLabel* lbl_source = nullptr;
    QLineEdit* entry_source = nullptr;
    QPushButton* btn_browse = nullptr;
    QLabel* lbl_language = nullptr;
    QComboBox* opt_language = nullptr;
    QLabel* lbl_hint = nullptr;
    QGroupBox* frame_meta = nullptr;
    QLabel* lbl_show_name = nullptr;
    QLabel* lbl_show_id = nullptr;
    QLabel* lbl_show_desc = nullptr;
    QLineEdit* entry_show_name = nullptr;
    QLineEdit* entry_show_id = nullptr;
    QLineEdit* entry_show_desc = nullptr;
    QWidget* settings_area_ = nullptr;
    QWidget* working_area_ = nullptr;
    QLabel* lbl_author = nullptr;
    LinkLabel* lbl_help_link = nullptr;
};

// The file types of the open and save dialogs; their names stay untranslated.
QList<FileFilter> show_file_filters();

}  // namespace velkin::batchframe
