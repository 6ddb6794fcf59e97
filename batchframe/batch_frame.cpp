// SPDX-License-Identifier: MIT
#include "batch_frame.h"

#include "batch_widgets.h"
#include "desktop/change_list.h"
#include "desktop/wheel_guard.h"
#include "desktop/window_menus.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "userfiles/qt_paths.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace velkin::batchframe {

namespace {

constexpr int SIDE_MARGIN = 10;
constexpr int SOURCE_GAP = 10;
// Between the menu bar, whose entries have room of their own around them, and the source row.
constexpr int MENU_GAP = 4;
constexpr int HINT_GAP = 10;
// Used singly around the working area's lower edge and above the metadata frame, and doubled (2 *
// 5 = 10) between the larger bands.
constexpr int BAND_GAP = 5;
constexpr int FOOTER_GAP = 10;
constexpr int LANGUAGE_GAP = 20;
constexpr int ROW_SPACING = 5;

constexpr int SOURCE_ENTRY_CHARS = 60;
constexpr int BROWSE_BUTTON_CHARS = 3;
constexpr int META_ENTRY_CHARS = 50;

// Shown for an empty name or identifier in the load's log line.
const char* const EMPTY_FIELD_TEXT = "(leer)";

// An unpaired surrogate does not survive this conversion, so text that must come back unchanged
// has to be taken from the loaded data, as metadata_fields does.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

QList<FileFilter> show_file_filters()
{
    return {{QStringLiteral("JSON"), QStringLiteral("*.json")},
            {QStringLiteral("All Files"), QStringLiteral("*.*")}};
}

// Builds the common bands without their texts. The texts come from apply_translations, which calls
// the pure virtual translate_tool and so cannot run here, while the tool's own part of the object
// does not exist yet. The paths are read through the members because the parameters have been
// moved from.
BatchToolFrame::BatchToolFrame(Desktop& desktop, std::filesystem::path program_dir,
                               std::filesystem::path settings_dir, const ToolKeys& keys,
                               QWidget* parent)
    : QWidget(parent), desktop_(desktop), busy_(new BusyWork(this)), program_dir_(std::move(program_dir)),
      settings_dir_(std::move(settings_dir)), keys_(keys)
{
    // A table's position is that of its code in LANGUAGE_CODES, the same index t looks up with.
    // With all tables in memory, a language change reads no language file.
    for (std::size_t i = 0; i < LANGUAGE_CODES.size(); ++i)
        tables_[i] = load_language_file(program_dir_ / language_file_name(LANGUAGE_CODES[i]));
    // Must come before build_frame, which picks the combo box entry from language_.
    language_ = start_language(_load_last_language());
    qt_translations_.apply(language_);
    build_frame();
    build_cue_selection();
}

// Creates the widgets from top to bottom, then the connections, and last the menus. Captions stay
// empty until apply_translations. The object names match the member names, apart from the
// underscore that ends the two area members.
void BatchToolFrame::build_frame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(SIDE_MARGIN, MENU_GAP, SIDE_MARGIN, FOOTER_GAP);
    layout->setSpacing(0);

    // Source row.
    auto* source_row = new QHBoxLayout;
    source_row->setSpacing(ROW_SPACING);
    lbl_source = plain_label(this);
    lbl_source->setObjectName(QStringLiteral("lbl_source"));
    entry_source = new QLineEdit(this);
    entry_source->setObjectName(QStringLiteral("entry_source"));
    entry_source->setMinimumWidth(character_width(entry_source, SOURCE_ENTRY_CHARS));
    btn_browse = new QPushButton(QStringLiteral("\u2026"), this);
    btn_browse->setObjectName(QStringLiteral("btn_browse"));
    btn_browse->setFixedWidth(character_width(btn_browse, BROWSE_BUTTON_CHARS));
    // The buddy gets the focus when the label's mnemonic is pressed. The mnemonic itself comes
    // later, with the caption.
    lbl_source->setBuddy(entry_source);
    lbl_language = plain_label(this);
    lbl_language->setObjectName(QStringLiteral("lbl_language"));
    opt_language = new QComboBox(this);
    opt_language->setObjectName(QStringLiteral("opt_language"));
    // Entries go in by the order of LANGUAGE_CODES, so that language_index gives the combo box
    // index as well as the table index.
    for (std::string_view code : LANGUAGE_CODES)
        opt_language->addItem(
            QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size())));
    opt_language->setCurrentIndex(static_cast<int>(language_index(language_)));
    lbl_language->setBuddy(opt_language);
    source_row->addWidget(lbl_source);
    source_row->addWidget(entry_source, 1);
    source_row->addWidget(btn_browse);
    // The row's own spacing still applies between the two widgets, so it is taken off here: a
    // spacer of 20 - 5 = 15 plus the spacing of 5 gives the gap of 20.
    source_row->addSpacing(LANGUAGE_GAP - ROW_SPACING);
    source_row->addWidget(lbl_language);
    source_row->addWidget(opt_language);
    layout->addLayout(source_row);
    layout->addSpacing(SOURCE_GAP);

    // Hint line.
    lbl_hint = new WrapLabel(this, true);
    lbl_hint->setObjectName(QStringLiteral("lbl_hint"));
    lbl_hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(lbl_hint);
    layout->addSpacing(HINT_GAP);

    // Metadata frame.
    frame_meta = new QGroupBox(this);
    frame_meta->setObjectName(QStringLiteral("frame_meta"));
    auto* meta_grid = new QGridLayout(frame_meta);
    meta_grid->setColumnStretch(1, 1);
    // Fills the member pointers through the references to them. The name serves both widgets:
    // "show_name" gives lbl_show_name and entry_show_name.
    const auto add_meta_row = [&](int row, QLabel*& label, QLineEdit*& entry, const char* name) {
        label = plain_label(frame_meta);
        label->setObjectName(QStringLiteral("lbl_%1").arg(QLatin1String(name)));
        entry = new QLineEdit(frame_meta);
        entry->setObjectName(QStringLiteral("entry_%1").arg(QLatin1String(name)));
        entry->setMinimumWidth(character_width(entry, META_ENTRY_CHARS));
        // A loaded text of any length is kept whole.
        entry->setMaxLength(std::numeric_limits<int>::max());
        label->setBuddy(entry);
        meta_grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        meta_grid->addWidget(entry, row, 1);
    };
    add_meta_row(0, lbl_show_name, entry_show_name, "show_name");
    add_meta_row(1, lbl_show_id, entry_show_id, "show_id");
    add_meta_row(2, lbl_show_desc, entry_show_desc, "show_desc");
    layout->addSpacing(BAND_GAP);
    layout->addWidget(frame_meta);
    layout->addSpacing(2 * BAND_GAP);

    // The tool's areas.
    settings_area_ = new QWidget(this);
    settings_area_->setObjectName(QStringLiteral("settings_area"));
    layout->addWidget(settings_area_);
    layout->addSpacing(2 * BAND_GAP);
    working_area_ = new QWidget(this);
    working_area_->setObjectName(QStringLiteral("working_area"));
    // The one band with a stretch factor, so extra window height goes to the tool's working area.
    layout->addWidget(working_area_, 1);
    layout->addSpacing(BAND_GAP);

    // The log frame and the buttons; the tool places them in its working area.
    frame_log = new QGroupBox(working_area_);
    frame_log->setObjectName(QStringLiteral("frame_log"));
    txt_log = new TextArea(0, 0, frame_log);
    txt_log->setObjectName(QStringLiteral("txt_log"));
    txt_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txt_log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto* log_layout = new QVBoxLayout(frame_log);
    log_layout->addWidget(txt_log);
    btn_save = new QPushButton(working_area_);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    // Both action buttons start disabled, as there is no show yet. load_finished leaves their
    // state to the tool after a load, and drop_show disables them again.
    btn_save->setEnabled(false);
    btn_review = new QPushButton(working_area_);
    btn_review->setObjectName(QStringLiteral("btn_review"));
    btn_review->setEnabled(false);
    btn_quit = new QPushButton(working_area_);
    btn_quit->setObjectName(QStringLiteral("btn_quit"));

    // Footer.
    auto* footer = new QHBoxLayout;
    lbl_author = plain_label(this, true);
    lbl_author->setObjectName(QStringLiteral("lbl_author"));
    lbl_help_link = new LinkLabel(this);
    lbl_help_link->setObjectName(QStringLiteral("lbl_help_link"));
    footer->addWidget(lbl_author);
    footer->addStretch(1);
    footer->addWidget(lbl_help_link);
    layout->addLayout(footer);

    connect(btn_browse, &QPushButton::clicked, this, &BatchToolFrame::browse_source);
    // activated is emitted for a choice by the user and not for setCurrentIndex, so set_language
    // can move the combo box without being called again by it.
    connect(opt_language, &QComboBox::activated, this,
            [this](int index) { set_language(opt_language->itemText(index)); });
    connect(btn_quit, &QPushButton::clicked, this, &QWidget::close);
    connect(lbl_help_link, &LinkLabel::clicked, this, &BatchToolFrame::on_help_link_clicked);

    // The shortcut and the button share browse_source, which checks the busy state itself, so
    // neither has to be disabled during a long action.
    auto* open_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open_shortcut, &QShortcut::activated, this, &BatchToolFrame::browse_source);
    auto* quit_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit_shortcut, &QShortcut::activated, this, &QWidget::close);

    // The hooks capture this and read the frame's state when they are called. The preset hooks go
    // through virtual methods, so once the tool is constructed they reach its overrides, although
    // they are set up in the base constructor.
    WindowMenus::Hooks hooks;
    hooks.open_show = [this] { browse_source(); };
    hooks.open_recent = [this](const QString& path) { open_source(path); };
    hooks.quit = [this] { close(); };
    hooks.presets.capture = [this] { return preset_settings(); };
    hooks.presets.apply = [this](const json::Value& settings) { return apply_preset(settings); };
    hooks.presets.busy = [this] { return busy_->busy(); };
    // The pointer, not the path, tells whether a show is loaded: drop_show leaves show_path_ as it
    // was, while show_data() becomes null. The pointer refers to the frame's own document and ends
    // with the next load or drop.
    hooks.loaded_show = [this] { return WindowMenus::Hooks::Loaded{show_path_, show_data()}; };
    menus_ = new WindowMenus(*this, desktop_, settings_dir_, keys_.preset_tool, std::move(hooks),
                             [this](std::string_view key, const NamedValues& values) {
                                 return tq(key, values);
                             });
}

// Needs the finished set of widgets: the tab order, the drop target and the wheel handling are set
// up once, over what exists at this call.
void BatchToolFrame::finish_frame(const QList<QWidget*>& tool_widgets)
{
    QList<QWidget*> order = {entry_source,    btn_browse,    opt_language,
                             entry_show_name, entry_show_id, entry_show_desc};
    order += tool_widgets;
    order += lbl_help_link;
    // Linked from front to back, since setTabOrder places its second widget right after the first.
    // Linking b to c before a to b would move b away from c again.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // Drops reach every widget there is by now.
    auto* drops = new ShowFileDropTarget(this);
    connect(drops, &ShowFileDropTarget::dropped, this, &BatchToolFrame::open_source);
    // No list, spin box or slider of the window takes the wheel unless it has the focus.
    keep_wheel_for_scrolling(*this);
}

std::string BatchToolFrame::t(std::string_view key, const NamedValues& values) const
{
    // The qualifier reaches the free function; without it the member of the same name would hide
    // it. language_ is read on each call, so callbacks that hold this lookup follow a language
    // change.
    return batchframe::t(tables_[language_index(language_)], key, values);
}

QString BatchToolFrame::tq(std::string_view key, const NamedValues& values) const
{
    return QString::fromStdString(t(key, values));
}

std::optional<std::string> BatchToolFrame::_load_last_language() const
{
    return batchframe::_load_last_language(settings_dir_);
}

void BatchToolFrame::_save_last_language() const
{
    batchframe::_save_last_language(settings_dir_, language_);
}

// Changes nothing while a long action runs or when the code is unknown, which keeps language_ a
// valid key for tables_. The new language is set first, because the lookups in apply_translations
// and the choice written by _save_last_language both read it.
void BatchToolFrame::set_language(const QString& code)
{
    if (busy_->busy())
        return;
    const std::string chosen = utf8(code);
    if (!is_language_code(chosen))
        return;
    language_ = chosen;
    opt_language->setCurrentIndex(static_cast<int>(language_index(language_)));
    qt_translations_.apply(language_);
    apply_translations();
    _save_last_language();
    menus_->tell_settings_notices();  // in the language just chosen
}

// Can be run again at any time after the tool's areas are built: each run starts with a fresh
// assigner, so mnemonics of the former language take no letters from the new captions.
void BatchToolFrame::apply_translations()
{
    // Mnemonics go by visual order: the menu bar, the source row, the show data, the tool's
    // settings, then the action and quit buttons.
    MnemonicAssigner mnemonics;
    setWindowTitle(tq(keys_.app_title));
    // Copied from the window title, which therefore has to be set first.
    busy_->title = windowTitle();
    busy_->closing_text = tq("busy_closing");
    menus_->apply_texts(mnemonics);
    lbl_source->setText(mnemonics.caption(tq(keys_.source_label)));
    // Fixed texts: the label stays readable whatever the language files hold.
    lbl_language->setText(mnemonics.caption(language_ == DEFAULT_LANGUAGE
                                                ? QStringLiteral("Sprache:")
                                                : QStringLiteral("Language:")));
    set_frame_title(frame_meta, tq(keys_.meta_title));
    lbl_show_name->setText(mnemonics.caption(tq("show_name_label")));
    lbl_show_id->setText(mnemonics.caption(tq("show_id_label")));
    lbl_show_desc->setText(mnemonics.caption(tq("show_desc_label")));
    set_frame_title(frame_log, tq("frame_log_title"));
    lbl_author->setText(tq(keys_.footer_author));
    lbl_help_link->setText(tq("help_link_label"));
    translate_tool(mnemonics);
    update_cue_texts();
    btn_save->setText(mnemonics.caption(tq(keys_.action_button)));
    btn_review->setText(mnemonics.caption(tq("review_changes_btn")));
    btn_quit->setText(mnemonics.caption(tq("button_quit")));

    // Names for the controls that have no caption of their own.
    entry_source->setAccessibleName(accessible_name_from(lbl_source->text()));
    btn_browse->setAccessibleName(tq("filedialog_open_title"));
    btn_browse->setToolTip(tq("filedialog_open_title") + QStringLiteral(" (") +
                           QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText) +
                           QLatin1Char(')'));
    opt_language->setAccessibleName(accessible_name_from(lbl_language->text()));
    entry_show_name->setAccessibleName(accessible_name_from(lbl_show_name->text()));
    entry_show_id->setAccessibleName(accessible_name_from(lbl_show_id->text()));
    entry_show_desc->setAccessibleName(accessible_name_from(lbl_show_desc->text()));
    txt_log->setAccessibleName(accessible_name_from(frame_log->title()));
}

// The busy check comes before the dialog, so the user is not asked for a file that open_source
// would then refuse.
void BatchToolFrame::browse_source()
{
    if (busy_->busy())
        return;
    const QString path = desktop_.open_file_in(this, tq("filedialog_open_title"),
                                               show_file_filters(), menus_->open_folder());
    if (path.isEmpty())
        return;
    open_source(path);
}

// The field shows the new path during the reading and gets its old text back if load_show returns
// false, that is, when the reading was cancelled or refused. After a failed load the path stays,
// because load_show returns true there.
void BatchToolFrame::open_source(const QString& path)
{
    if (busy_->busy())
        return;
    const QString before = entry_source->text();
    entry_source->setText(to_qstring(to_path(path)));
    if (!load_show(path))
        entry_source->setText(before);
}

// The result tells whether the load was carried through, not whether it succeeded. False means
// busy or cancelled, with the former show untouched. True also covers an unreadable file or a
// wrong structure: the error has been shown by then and the former show is dropped as well.
bool BatchToolFrame::load_show(const QString& path)
{
    if (busy_->busy())
        return false;
    const std::filesystem::path file = to_path(path);
    // Held in an optional so that the busy state can end early, before a message box waits for the
    // user. Without a box it lasts until the method returns.
    std::optional<BusyWork::Action> busy(std::in_place, *busy_, file);
    // Owned by the reading itself, which a cancel leaves to finish unseen.
    auto read = std::make_shared<LoadedJson>();
    auto progress = std::make_shared<ByteProgress>();
    std::exception_ptr failed;
    try {
        // A false result is the user's cancel. It returns before the log line, the hooks and any
        // member change, which is what leaves the former show in place.
        if (!busy_->run_step(
                tq("busy_reading"),
                [read, file, progress] { *read = read_json_with_snapshot(file, progress.get()); },
                true, progress))
            return false;
    } catch (const std::exception&) {
        // Kept for later instead of handled here, so that a failed reading also gets its log line
        // and load_starting before the error is shown.
        failed = std::current_exception();
    }
    json::Value document = std::move(read->document);

    log(tq("log_loading_show", {{"path", display_text(to_path(path))}}));
    load_starting();
    FileSnapshot snapshot = read->snapshot;
    try {
        if (failed)
            std::rethrow_exception(failed);
    } catch (const std::exception& failure) {
        busy.reset();
        // Only the error for something that is not a regular file has a message of its own; other
        // failures show the text of the exception.
        const auto* file_error = dynamic_cast<const FileError*>(&failure);
        desktop_.error(this, tq("msg_error_load_title"),
                       file_error != nullptr &&
                               file_error->kind() == FileError::Kind::not_regular_file
                           ? tq("msg_error_not_regular_file", {{"path", display_text(to_path(path))}})
                           : tq("msg_error_load_file", {{"error", failure.what()}}));
        drop_show();
        return true;
    }
    // Points into document, so it must not be used once document has been moved into show_data_
    // below. Everything needed from it is copied out first.
    const json::Value* show = show_object_of(document);
    if (show == nullptr) {
        busy.reset();
        desktop_.error(this, tq("msg_error_load_title"), tq("msg_error_structure"));
        drop_show();
        return true;
    }
    // A missing cue array is worth a warning but does not stop the load: the metadata can still be
    // edited, and loaded_cue_count gives 0 by default.
    if (cue_array_of(*show) == nullptr) {
        busy.reset();
        desktop_.warning(this, tq("msg_warn_no_cues_title"), tq("msg_warn_no_cues"));
    }

    const ShowMetadata metadata = metadata_of(*show);
    entry_show_name->setText(QString::fromStdString(metadata.name));
    entry_show_id->setText(QString::fromStdString(metadata.id));
    entry_show_desc->setText(QString::fromStdString(metadata.description));
    // Keeps the text as loaded, not as the fields show it. metadata_fields and reload_show compare
    // with it to find out what the user edited.
    loaded_metadata_ = metadata;
    show_data_ = std::move(document);
    // The baseline against which compact_if_grown measures later growth.
    loaded_bytes_ = json::document_bytes(*show_data_);
    show_path_ = to_path(path);
    // Belongs to the bytes just read. save_to hands it on as the state the file must still have
    // when it is saved over.
    snapshot_ = snapshot;

    const QString name = entry_show_name->text();
    const QString id = entry_show_id->text();
    log(tq("log_show_loaded", {{"name", name.isEmpty() ? EMPTY_FIELD_TEXT : utf8(name)},
                               {"id", id.isEmpty() ? EMPTY_FIELD_TEXT : utf8(id)},
                               {"count", loaded_cue_count()}}));
    // The document, path and snapshot are all in place by now, so the tool's hook and the menus
    // see the new show complete.
    update_cue_texts();
    load_finished();
    menus_->show_opened(show_path_);
    return true;
}

json::Value BatchToolFrame::preset_settings() const
{
    return json::Value::object();
}

// An empty result means that no part of the preset was left unapplied.
std::vector<presets::Unapplied> BatchToolFrame::apply_preset(const json::Value&)
{
    return {};
}

// Example: the name was loaded as "A", the user typed "B", and the file now says "C". The load
// puts "C" into the field and "B" is then put back, while an unedited description shows the file's
// new text. If the load fails, the show is gone and nothing is put back; after a cancel the fields
// already hold these texts.
void BatchToolFrame::reload_show()
{
    if (!show_loaded())
        return;
    const std::array<QLineEdit*, 3> entries = {entry_show_name, entry_show_id, entry_show_desc};
    const std::array<const std::string*, 3> loaded = {
        &loaded_metadata_.name, &loaded_metadata_.id, &loaded_metadata_.description};
    // Collected before load_show, which overwrites both the fields and loaded_metadata_, to which
    // the pointers above refer.
    std::array<std::optional<QString>, 3> edited;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->text() != QString::fromStdString(*loaded[i]))
            edited[i] = entries[i]->text();
    load_show(to_escaped_qstring(show_path_));
    if (!show_loaded())
        return;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (edited[i])
            entries[i]->setText(*edited[i]);
}

// Clears the document before the texts are updated and the hook runs, so both find no show. The
// metadata fields and show_path_ keep their contents; show_loaded is what tells whether they still
// stand for a show.
void BatchToolFrame::drop_show()
{
    show_data_.reset();
    snapshot_ = {};
    btn_save->setEnabled(false);
    btn_review->setEnabled(false);
    update_cue_texts();
    load_dropped();
}

// Gives 0 in three cases: no document, a document without a show object, and a show without a cue
// array.
std::size_t BatchToolFrame::loaded_cue_count() const
{
    const json::Value* show = show_object();
    const json::Array* cues = show != nullptr ? cue_array_of(*show) : nullptr;
    return cues != nullptr ? cues->size() : 0;
}

// Null when nothing is loaded and also when the document holds no show object, so callers need one
// check for both.
const json::Value* BatchToolFrame::show_object() const
{
    return show_data_ ? show_object_of(*show_data_) : nullptr;
}

// insertPlainText writes at the cursor and replaces a selection. Moving to the end first keeps the
// log in order when the user has clicked or selected something in it.
void BatchToolFrame::log(const QString& text)
{
    txt_log->moveCursor(QTextCursor::End);
    txt_log->insertPlainText(text + QLatin1Char('\n'));
    txt_log->verticalScrollBar()->setValue(txt_log->verticalScrollBar()->maximum());
}

// The address comes from the language table. An empty text, or one that does not begin with
// "http", makes the click do nothing.
void BatchToolFrame::on_help_link_clicked()
{
    const std::string url = t("help_link_url");
    if (!url.empty() && url.starts_with("http"))
        desktop_.open_url(QString::fromStdString(url));
}

// The comparison uses the same conversion that load_show used to fill the field, so an untouched
// field compares equal even where the conversion lost something. Text that was changed and then
// typed back counts as untouched too.
ShowMetadata BatchToolFrame::metadata_fields() const
{
    // A field the user left alone gives back the loaded text itself, which the widget may not
    // be able to hold (an unpaired surrogate becomes a replacement character there).
    const auto field = [](const QLineEdit* entry, const std::string& loaded) {
        const QString text = entry->text();
        return text == QString::fromStdString(loaded) ? loaded : utf8(text);
    };
    return {field(entry_show_name, loaded_metadata_.name), field(entry_show_id, loaded_metadata_.id),
            field(entry_show_desc, loaded_metadata_.description)};
}

// The busy case is refused silently, as the running action is already visible; only the missing
// show gets a message.
bool BatchToolFrame::require_loaded_show()
{
    if (busy_->busy())
        return false;
    if (show_loaded())
        return true;
    desktop_.warning(this, tq("msg_warn_no_show_title"), tq("msg_warn_no_show"));
    return false;
}

// Expects a loaded show, since the dialog starts in that show's folder. No value means the user
// cancelled, which needs no message.
std::optional<QString> BatchToolFrame::ask_save_path()
{
    // Beside the loaded show, where its versions usually go.
    const QString path = desktop_.save_file_in(this, tq("filedialog_save_title"),
                                               QStringLiteral("json"), show_file_filters(),
                                               to_qstring(show_path_.parent_path()));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Expects a loaded show, which it leaves unchanged: the metadata goes into the copy.
// save_changed_show does without the copy by editing the document and undoing it.
json::Value BatchToolFrame::copy_for_save() const
{
    return copy_with_metadata(*show_data_, metadata_fields());
}

bool BatchToolFrame::write_output(const QString& path, const json::Value& copy)
{
    return save_to(path, SaveContent::document(copy, json::Form::indented));
}

// Expects a loaded show. The fields are read here, before the worker starts, because widgets may
// be used only on the GUI thread. The count is assigned, not added to, so a save that starts over
// does not count its changes twice.
bool BatchToolFrame::save_changed_show(const QString& path, const CueChange& change,
                                       std::size_t& changed)
{
    const ShowMetadata fields = metadata_fields();
    json::Value& document = *show_data_;
    // Made on the worker while it writes (each time the save starts): the window shows nothing
    // read from the document meanwhile (the fields and the overview hold their own texts).
    return save_to(path, {[&](json::Sink& sink) {
                       {
                           // The inner block sets the lifetime of the edit: the changes stand
                           // while the document is written and are taken back when the block is
                           // left, also by an exception from the write.
                           DocumentEdit edit(true);
                           changed = change_for_save(document, fields, change, edit);
                           json::write(document, json::Form::indented, PLATFORM_NEWLINE, sink);
                       }
                       // Must wait until the edit's block is closed. Before that, a fresh copy
                       // would make the temporary changes permanent and replace the values that
                       // the edit still has to restore.
                       compact_if_grown(document);
                   }});
}

// Runs the tool's change on the loaded document just to collect records, takes it back, and then
// shows the list. A selection that cannot be used stops it before anything is changed.
void BatchToolFrame::review_changes(const RecordingChange& change)
{
    if (!require_loaded_show())
        return;
    json::Value* show = show_object_of(*show_data_);
    json::Array* cues = show != nullptr ? cue_array_of(*show) : nullptr;
    if (!require_usable_selection(cues))
        return;
    // The metadata fields are written by the same save, so their records come first.
    ChangeRecords records =
        show != nullptr ? metadata_records(*show, metadata_fields()) : ChangeRecords{};
    if (cues != nullptr) {
        DocumentEdit edit(true);  // taken back as it goes
        change(*cues, edit, &records);
    }
    // A review allocates as a save does, so growth is checked here too. The document may be
    // replaced by this, so show and cues are not used below, and records must not point into it.
    compact_if_grown(*show_data_);
    desktop().list_changes(this, records,
                           change_list_texts([this](std::string_view key) { return tq(key); }));
}

// The limit is one and a half times the baseline: with 100 bytes at load, 150 are still accepted
// and 151 lead to a copy. Replacing the document invalidates pointers into it, so callers must
// look up the show and its cues again afterwards.
void BatchToolFrame::compact_if_grown(json::Value& document)
{
    // A save's changes are taken back, but what they allocated stays with the document: values
    // copied into other slots, members added and removed again. Repeated saves would let a big
    // show grow without bound, so once it has grown by half it is copied afresh, which keeps only
    // what it holds.
    if (json::document_bytes(document) <= loaded_bytes_ + loaded_bytes_ / 2)
        return;
    // Both documents exist until the assignment, so memory use rises for a moment before it falls.
    json::Value fresh(static_cast<const json::Value&>(document));
    document = std::move(fresh);
    loaded_bytes_ = json::document_bytes(document);
}

// The save's questions and slow steps, through this window.
class BatchToolFrame::FrameSaveQuestions final : public SaveQuestions {
public:
    FrameSaveQuestions(BatchToolFrame& frame, std::filesystem::path file)
        : frame_(frame), file_(std::move(file))
    {
    }

    // Can be asked before the first step, when there is no busy state to end. After the answer, a
    // further step starts a new one through run_step.
    ChangedOnDiskChoice changed_on_disk(const std::filesystem::path& path) override
    {
        // The user must answer: a close asked for meanwhile is dropped.
        if (busy_)
            frame_.busy_->keep_open();
        busy_.reset();
        return frame_.desktop_.changed_on_disk(
            &frame_, frame_.tq("msg_changed_on_disk_title"),
            frame_.tq("msg_changed_on_disk_body", {{"path", display_text(path)}}),
            frame_.tq("button_reload"), frame_.tq("button_overwrite"));
    }
    void run_step(SaveStep step, const std::function<void()>& work) override
    {
        // The busy state lasts from the first step until a question or the save's end.
        if (!busy_)
            busy_.emplace(*frame_.busy_, file_);
        // The backup has its own caption; all other steps are shown as writing.
        frame_.busy_->run_step(frame_.tq(step == SaveStep::backup ? "busy_backup" : "busy_writing"),
                               work);
    }
    // Ends the busy state; when nothing was saved, a close asked for meanwhile is dropped, so the
    // user learns why.
    void done(bool saved)
    {
        if (busy_ && !saved)
            frame_.busy_->keep_open();
        busy_.reset();
    }

private:
    BatchToolFrame& frame_;
    std::filesystem::path file_;
    // Empty between steps after a question and before the first step. As a member it also ends the
    // busy state when an exception leaves the save.
    std::optional<BusyWork::Action> busy_;
};

// Chooses what the target must look like, lets save_show do the work, and turns each outcome into
// a message or a reload. There are three cases: the loaded show's file must match its snapshot, a
// missing file must still be missing, and another existing file keeps the plan's default.
// show_path_ is not changed by a save elsewhere, so later saves still compare with the file that
// was loaded.
bool BatchToolFrame::save_to(const QString& path, const SaveContent& content)
{
    const std::filesystem::path output = to_path(path);
    SavePlan plan;
    plan.path = output;
    plan.content = content;
    // The loaded show's own file (however named) must still hold what was loaded or last saved
    // there; any other file is replaced as the save dialog agreed, unless it was not there then
    // and another program made it meanwhile. Decided before the write gives it a new inode.
    const bool over_show = snapshot_.valid && same_file(output, show_path_);
    // Takes the error of the lookup below, which would otherwise be thrown. symlink_status does
    // not follow links, so a link whose target is missing still counts as an existing file.
    std::error_code ec;
    if (over_show) {
        plan.expect = SavePlan::Expect::snapshot;
        plan.expected = snapshot_;
    } else if (!std::filesystem::exists(std::filesystem::symlink_status(output, ec))) {
        plan.expect = SavePlan::Expect::new_file;
    }
    FrameSaveQuestions questions(*this, output);
    const SaveOutcome outcome = save_show(plan, questions);
    // Has to come before the outcome is handled: load_show refuses to run while the frame is busy,
    // so reload_show would do nothing, and the error boxes would open during the busy state.
    questions.done(outcome.saved());
    if (outcome.saved()) {
        // The file now holds what this tool wrote; a later save over it is no surprise.
        if (over_show)
            snapshot_ = outcome.written;
        return true;
    }
    const std::string shown = display_text(output);
    const auto error = [&](const QString& text) {
        desktop_.error(this, tq("msg_error_save_title"), text);
    };
    switch (outcome.status) {
    case SaveOutcome::Status::saved:
        break;
    // The user chose the file's new content over saving. The result is still false, since nothing
    // was written, and the caller must not report a save.
    case SaveOutcome::Status::reload:
        reload_show();
        break;
    // With a snapshot expected, the user has already been asked and knows. With a new file
    // expected nobody has been asked, for example when another program created the target after
    // the plan was made, so the reason is shown.
    case SaveOutcome::Status::changed_on_disk:
        if (plan.expect != SavePlan::Expect::snapshot)  // else the user's own cancel
            error(tq("msg_error_save_body", {{"error", outcome.reason}}));
        break;
    case SaveOutcome::Status::refused:
        switch (outcome.refusal) {
        case SaveRefusal::hard_links:
            error(tq("msg_error_hard_links", {{"path", shown}}));
            break;
        case SaveRefusal::folder_not_writable:
            error(tq("msg_error_folder_not_writable", {{"folder", display_text(outcome.where)}}));
            break;
        case SaveRefusal::not_regular_file:
            error(tq("msg_error_not_regular_file", {{"path", shown}}));
            break;
        case SaveRefusal::file_not_writable:
            error(tq("msg_error_file_not_writable", {{"path", shown}}));
            break;
        // These share the general message with the reason filled in. They are listed instead of
        // left to a default, so that a compiler which checks switches can point out a newly added
        // refusal.
        case SaveRefusal::none:
        case SaveRefusal::vanished:
        case SaveRefusal::unreadable:
        case SaveRefusal::folder:
        case SaveRefusal::owner_not_kept:
            error(tq("msg_error_save_body", {{"error", outcome.reason}}));
            break;
        }
        break;
    case SaveOutcome::Status::failed:
    case SaveOutcome::Status::damaged:
        error(tq("msg_error_save_body", {{"error", outcome.reason}}));
        break;
    }
    return false;
}

}  // namespace velkin::batchframe
