// SPDX-License-Identifier: MIT
#include "app.h"

#include "cue_list.h"
#include "cues/groups.h"
#include "desktop/cue_selection_row.h"
#include "desktop/desktop_conventions.h"
#include "desktop/line_feed_accessible.h"
#include "desktop/long_text.h"
#include "desktop/preview_pane.h"
#include "desktop/wheel_guard.h"
#include "desktop/window_menus.h"
#include "field_area.h"
#include "fields.h"
#include "preview.h"
#include "showfile/show_file.h"
#include "userfiles/qt_paths.h"
#include "userfiles/settings.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QVariant>

#include <algorithm>
#include <span>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

namespace velkin::blockstamp {

using common_widgets::hand_over_to_editor;
using common_widgets::read_with_line_feeds;
using common_widgets::text_area_size;

namespace {

constexpr int MIN_WIDTH = 980;
constexpr int MIN_HEIGHT = 680;
constexpr int OUTER_PAD = 8;

QString qstr(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A label that shows its text as it stands, never as markup (file names may hold '<').
QLabel* plain_label(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A text area that asks for a given number of lines and characters, the way its content is
// measured, rather than a fixed pixel size.
class LinesTextEdit final : public QPlainTextEdit {
public:
    LinesTextEdit(int columns, int lines, QWidget* parent)
        : QPlainTextEdit(parent), columns_(columns), lines_(lines)
    {
        // Tab moves on to the next control, as everywhere else in the window.
        setTabChangesFocus(true);
    }

    QSize sizeHint() const override { return size_for(columns_, lines_); }

    // On a short screen the area may shrink, but it keeps a few lines in view.
    QSize minimumSizeHint() const override
    {
        return {QPlainTextEdit::minimumSizeHint().width(), size_for(0, MIN_LINES).height()};
    }

private:
    static constexpr int MIN_LINES = 3;

    QSize size_for(int columns, int lines) const
    {
        return text_area_size(*this, static_cast<int>(document()->documentMargin()), columns,
                              lines);
    }

    int columns_;
    int lines_;
};

// Puts the widget into the layout with its own margins around it.
void add_padded(QBoxLayout& layout, QWidget* widget, int left, int top, int right, int bottom,
                int stretch = 0)
{
    auto* pad = new QVBoxLayout;
    pad->setContentsMargins(left, top, right, bottom);
    pad->addWidget(widget);
    layout.addLayout(pad, stretch);
}

// One cue's entry per block, up to its blank line (see long_text.h).
constexpr int MAX_LINES_PER_BLOCK = 64;

std::vector<int> join_entry_lines(QString& text)
{
    return join_lines_into_blocks(text, MAX_LINES_PER_BLOCK, true);
}

// The caption of `text` with its key on the letter `keyed` (the caption for every cue) has, so the
// key stays while the number of selected cues changes; on the first free letter when the text
// lacks it, never on a digit of the number.
QString caption_keyed_like(const QString& keyed, const QString& text, MnemonicAssigner keys)
{
    QChar key;
    for (qsizetype i = 0; i + 1 < keyed.size(); ++i) {
        if (keyed.at(i) != QLatin1Char('&'))
            continue;
        if (keyed.at(i + 1) != QLatin1Char('&')) {
            key = keyed.at(i + 1).toLower();
            break;
        }
        ++i;  // a doubled '&' shows as itself
    }
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < text.size() && !key.isNull(); ++i)
        if (text.at(i).toLower() == key) {
            chosen = i;
            break;
        }
    if (chosen < 0) {
        QString masked = text;
        for (QChar& c : masked)
            if (c.isDigit())
                c = QLatin1Char(' ');
        const QString caption = keys.caption(masked);
        chosen = caption.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
        // Its place in the text: less each doubled '&' before it.
        if (chosen >= 0)
            chosen -= caption.left(chosen).count(QLatin1String("&&"));
    }
    return with_mnemonic_at(text, chosen);
}

}  // namespace

// The apply action's view of this window: its dialogs, its log, its preview, its clock.
class App::WindowInteraction final : public Interaction {
public:
    explicit WindowInteraction(App& app) : app_(app) {}

    // A failure, or a question that comes up while the user closes the window, keeps it open:
    // the user must see it, and nothing is safe to leave yet.
    void error(const std::string& title, const std::string& text) override
    {
        end_busy(true);
        app_.desktop_.error(&app_, qstr(title), qstr(text));
    }
    bool ask_yes_no(const std::string& title, const std::string& text) override
    {
        end_busy(true);
        const bool yes = app_.desktop_.question(&app_, qstr(title), qstr(text));
        // From here on the document changes, whether or not the save then succeeds, so the cue
        // part of the preview must be rebuilt at its next refresh.
        if (yes)
            ++app_.document_revision_;
        return yes;
    }
    ChangedOnDiskChoice ask_changed_on_disk(const std::string& title, const std::string& text,
                                            const std::string& reload,
                                            const std::string& overwrite) override
    {
        end_busy(true);
        return app_.desktop_.changed_on_disk(&app_, qstr(title), qstr(text), qstr(reload),
                                             qstr(overwrite));
    }
    void reload_show() override
    {
        end_busy(true);
        if (app_.show_)
            app_.load_show_file(to_escaped_qstring(app_.show_->path));
    }
    bool wants_change_records() const override { return true; }
    bool confirm_apply(const std::string& title, const std::string& text,
                       const ChangeRecords& changes) override
    {
        end_busy(true);
        changes_ = &changes;
        const bool yes = app_.desktop_.question_with_changes(
            &app_, qstr(title), qstr(text), app_.text("changes_details_btn"), changes,
            app_.change_texts());
        if (yes)
            ++app_.document_revision_;
        return yes;
    }
    // Only the done box of an apply comes here; it offers the changes that apply saved.
    void information(const std::string& title, const std::string& text) override
    {
        // The user closed the window during the save: it closes now, without a box to dismiss.
        const bool closing = app_.busy_->closing();
        end_busy(false);
        if (closing)
            return;
        if (changes_ != nullptr && !changes_->empty())
            app_.desktop_.information_with_changes(&app_, qstr(title), qstr(text),
                                                   app_.text("show_changes_btn"), *changes_,
                                                   app_.change_texts());
        else
            app_.desktop_.information(&app_, qstr(title), qstr(text));
    }
    void log(const std::string& text) override { app_.log(text); }
    void refresh_preview() override { app_.refresh_preview(); }
    void document_changed(const std::vector<CueChange>& replaced) override
    {
        // Only cues that gained a block or a member change their number of lines.
        ReshapedCues reshaped{app_.document_revision_, app_.target_group(), {}, 0};
        for (const CueChange& change : replaced) {
            if ((change.block_created || !change.old_value.has_value()) &&
                (reshaped.cues.empty() || reshaped.cues.back() != change.cue))
                reshaped.cues.push_back(change.cue);
            if (change.block_created)
                ++reshaped.created;
        }
        app_.reshaped_ = std::move(reshaped);
    }
    QDateTime now() override { return app_.desktop_.now(); }
    void run_step(Step step, const std::function<void()>& work) override
    {
        // The busy state lasts from the first step until the next message or the action's end.
        if (!busy_)
            busy_.emplace(*app_.busy_, app_.show_ ? app_.show_->path : std::filesystem::path());
        app_.busy_->run_step(app_.text(step == Step::backup ? "busy_backup" : "busy_writing"),
                             work);
    }

private:
    const ChangeRecords* changes_ = nullptr;
    void end_busy(bool keep_open)
    {
        if (keep_open)
            app_.busy_->keep_open();
        busy_.reset();
    }

    App& app_;
    std::optional<BusyWork::Action> busy_;
};

App::App(Lang lang, Desktop& desktop, std::filesystem::path resource_dir,
         std::vector<std::string> pattern_id_options, std::filesystem::path settings_dir,
         QWidget* parent)
    : QWidget(parent),
      lang_(std::move(lang)),
      desktop_(desktop),
      busy_(new BusyWork(this)),
      resource_dir_(std::move(resource_dir)),
      settings_dir_(settings_dir.empty() ? resource_dir_ : std::move(settings_dir)),
      pattern_id_options_(std::move(pattern_id_options))
{
    setObjectName(QStringLiteral("App"));
    if (lang_.code.empty())
        lang_.code = "de";
    qt_translations_.apply(lang_.code);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(OUTER_PAD, OUTER_PAD, OUTER_PAD, OUTER_PAD);
    grid->setHorizontalSpacing(2 * OUTER_PAD);
    grid->setVerticalSpacing(OUTER_PAD);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    // The window's minimum size: an invisible item across the whole grid, so the layout still
    // refuses to squeeze the widgets below what they need when that is more.
    auto* minimum = new QSpacerItem(MIN_WIDTH - 2 * OUTER_PAD, MIN_HEIGHT - 2 * OUTER_PAD,
                                    QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->addItem(minimum, 0, 0, 5, 2);

    build_top_bar();
    build_file_frame();
    build_settings_frame();
    build_preview_frame();
    build_log_frame();
    build_footer();

    btn_apply->setEnabled(false);

    auto* open_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open_shortcut, &QShortcut::activated, this, &App::load_show);
    auto* quit_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit_shortcut, &QShortcut::activated, this, &QWidget::close);
    auto* drops = new ShowFileDropTarget(this);
    connect(drops, &ShowFileDropTarget::dropped, this, &App::load_show_file);
    // No list, spin box or slider of the window (the field rows made at a load included) takes
    // the wheel unless it has the focus; over the field rows the wheel scrolls them.
    keep_wheel_for_scrolling(*this);
    build_menus();
    build_undo_menu();

    apply_texts();
    // The menu bar stands above the grid, within the window's minimum size.
    minimum->changeSize(MIN_WIDTH - 2 * OUTER_PAD,
                        MIN_HEIGHT - 2 * OUTER_PAD - menus_->menu_bar()->sizeHint().height(),
                        QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->invalidate();
}

App::~App()
{
    // The rows' callbacks must not reach a half-destroyed window while the widgets go.
    for (FieldRow* row : rows_)
        delete row;
}

void App::build_top_bar()
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    lbl_language = plain_label(this, "lbl_language");
    bar->addWidget(lbl_language);
    bar->addSpacing(6);

    cmb_lang = new QComboBox(this);
    cmb_lang->setObjectName(QStringLiteral("cmb_lang"));
    lbl_language->setBuddy(cmb_lang);
    cmb_lang->setEditable(false);
    cmb_lang->setMinimumContentsLength(5);
    cmb_lang->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (std::string_view code : LANGUAGE_CODES)
        cmb_lang->addItem(qstr(code));
    // A remembered code of a language not offered still shows as chosen, as itself (its texts
    // are German unless it has a file of its own).
    if (cmb_lang->findText(qstr(lang_.code)) < 0)
        cmb_lang->addItem(qstr(lang_.code));
    cmb_lang->setCurrentIndex(cmb_lang->findText(qstr(lang_.code)));
    bar->addWidget(cmb_lang);
    bar->addStretch(1);
    connect(cmb_lang, &QComboBox::activated, this, &App::language_changed);

    static_cast<QGridLayout*>(layout())->addLayout(bar, 0, 0, 1, 2);
}

void App::build_file_frame()
{
    lf_file = new QGroupBox(this);
    lf_file->setObjectName(QStringLiteral("lf_file"));
    auto* grid = new QGridLayout(lf_file);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(0, 1);

    lbl_file_info = plain_label(lf_file, "lbl_file_info");
    lbl_file_info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_file_info->setWordWrap(true);
    lbl_file_info->setMaximumWidth(820);
    grid->addWidget(lbl_file_info, 0, 0);

    btn_load = new QPushButton(lf_file);
    btn_load->setObjectName(QStringLiteral("btn_load"));
    // At the right edge, its own size: on a wide window the file line (which wraps at 820
    // pixels) leaves the room between them empty.
    grid->addWidget(btn_load, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    connect(btn_load, &QPushButton::clicked, this, &App::load_show);

    static_cast<QGridLayout*>(layout())->addWidget(lf_file, 1, 0, 1, 2);
}

void App::build_settings_frame()
{
    lf_settings = new QGroupBox(this);
    lf_settings->setObjectName(QStringLiteral("lf_settings"));
    auto* column = new QVBoxLayout(lf_settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* group_line = new QHBoxLayout;
    group_line->setContentsMargins(6, 6, 6, 6);
    group_line->setSpacing(0);
    lbl_target_group = plain_label(lf_settings, "lbl_target_group");
    group_line->addWidget(lbl_target_group);
    group_line->addSpacing(8);
    var_group = new QButtonGroup(this);
    var_group->setObjectName(QStringLiteral("var_group"));
    for (int number = 1; number <= 4; ++number) {
        auto* radio = new QRadioButton(QString::number(number), lf_settings);
        radio->setObjectName(QStringLiteral("rb_group_%1").arg(number));
        var_group->addButton(radio, number);
        group_line->addSpacing(4);
        group_line->addWidget(radio);
        group_line->addSpacing(4);
    }
    var_group->button(1)->setChecked(true);
    lbl_target_group->setBuddy(var_group->button(1));
    group_line->addStretch(1);
    column->addLayout(group_line);
    connect(var_group, &QButtonGroup::idClicked, this, &App::refresh_preview);

    row_cue_selection = new CueSelectionRow(Qt::Horizontal, lf_settings);
    add_padded(*column, row_cue_selection, 6, 0, 6, 6);
    connect(row_cue_selection, &CueSelectionRow::changed, this, &App::selection_changed);

    chk_backup = new QCheckBox(lf_settings);
    chk_backup->setObjectName(QStringLiteral("chk_backup"));
    chk_backup->setChecked(true);
    add_padded(*column, chk_backup, 6, 0, 6, 4);

    chk_create_missing = new QCheckBox(lf_settings);
    chk_create_missing->setObjectName(QStringLiteral("chk_create_missing"));
    chk_create_missing->setChecked(false);
    add_padded(*column, chk_create_missing, 6, 0, 6, 8);

    build_fields_frame();
    add_padded(*column, lf_fields, 6, 0, 6, 6, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 8);
    btn_select_none = new QPushButton(lf_settings);
    btn_select_none->setObjectName(QStringLiteral("btn_select_none"));
    buttons->addWidget(btn_select_none);
    buttons->addStretch(1);
    build_undo_button(*buttons);
    btn_apply = new QPushButton(lf_settings);
    btn_apply->setObjectName(QStringLiteral("btn_apply"));
    buttons->addWidget(btn_apply);
    column->addLayout(buttons);
    connect(btn_select_none, &QPushButton::clicked, this, &App::select_none);
    connect(btn_apply, &QPushButton::clicked, this, &App::apply);

    static_cast<QGridLayout*>(layout())->addWidget(lf_settings, 2, 0, 2, 1);
}

void App::build_fields_frame()
{
    lf_fields = new QGroupBox(lf_settings);
    lf_fields->setObjectName(QStringLiteral("lf_fields"));
    auto* box = new QVBoxLayout(lf_fields);
    box->setContentsMargins(0, 0, 0, 0);
    field_area_ = new FieldArea(lf_fields);
    box->addWidget(field_area_);
    lbl_enabled_col = field_area_->heading(0);
    lbl_key_col = field_area_->heading(1);
    lbl_type_col = field_area_->heading(2);
    lbl_value_col = field_area_->heading(3);

    QGridLayout& grid = field_area_->grid();
    int grid_row = 1;
    for (const FieldSpec& spec : COMMON_FIELDS)
        rows_.push_back(new FieldRow(grid, grid_row++, spec, pattern_id_options_,
                                     [this] { refresh_preview(); }));
    grid.setRowStretch(grid_row, 1);
}

void App::build_preview_frame()
{
    lf_preview = new QGroupBox(this);
    lf_preview->setObjectName(QStringLiteral("lf_preview"));
    auto* box = new QVBoxLayout(lf_preview);
    box->setContentsMargins(6, 6, 6, 6);
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);

    // The pane shows the text; the editor, in the same place, takes it over once the user types
    // (see PreviewPane). The stack shows one at a time, so Tab reaches only the one in view.
    preview_stack_ = new QStackedLayout;
    box->addLayout(preview_stack_);

    txt_preview = new PreviewPane(56, 24, lf_preview);
    txt_preview->setObjectName(QStringLiteral("txt_preview"));
    txt_preview->setFont(font);
    txt_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    read_with_line_feeds(txt_preview);
    txt_preview->on_edit = [this](const std::function<void(QPlainTextEdit&)>& step) {
        edit_preview(step);
    };
    preview_stack_->addWidget(txt_preview);

    txt_preview_edit = new LinesTextEdit(56, 24, lf_preview);
    txt_preview_edit->setObjectName(QStringLiteral("txt_preview_edit"));
    txt_preview_edit->setFont(font);
    txt_preview_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    txt_preview_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_preview_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_preview_edit->setUndoRedoEnabled(false);
    txt_preview_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Its lines are joined by line separators (see join_entry_lines): screen readers get them as
    // line feeds.
    read_with_line_feeds(txt_preview_edit);
    preview_stack_->addWidget(txt_preview_edit);
    preview_stack_->setCurrentWidget(txt_preview);
    // Emitted before the editor's layout sees the change: the blocks going in get their line
    // counts at once.
    connect(txt_preview_edit->document(), &QTextDocument::contentsChange, this,
            [this](int from, int /*removed*/, int added) {
                if (writing_preview_)
                    count_block_lines(*txt_preview_edit->document(), from, added, inserting_lines_);
            });

    static_cast<QGridLayout*>(layout())->addWidget(lf_preview, 2, 1);
}

void App::build_log_frame()
{
    lf_log = new QGroupBox(this);
    lf_log->setObjectName(QStringLiteral("lf_log"));
    auto* box = new QVBoxLayout(lf_log);
    box->setContentsMargins(6, 6, 6, 6);

    txt_log = new LinesTextEdit(56, 8, lf_log);
    txt_log->setObjectName(QStringLiteral("txt_log"));
    txt_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txt_log->setWordWrapMode(QTextOption::WordWrap);
    txt_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_log->setUndoRedoEnabled(false);
    txt_log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->addWidget(txt_log);

    static_cast<QGridLayout*>(layout())->addWidget(lf_log, 3, 1);
}

void App::build_footer()
{
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);

    lbl_footer = plain_label(this, "lbl_footer");
    footer->addWidget(lbl_footer);
    footer->addStretch(1);

    lbl_help = plain_label(this, "lbl_help");
    lbl_help->setCursor(Qt::PointingHandCursor);
    // Reached with Tab as well; Space or Enter opens it.
    lbl_help->setFocusPolicy(Qt::TabFocus);
    QPalette palette = lbl_help->palette();
    palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#0000EE")));
    lbl_help->setPalette(palette);
    lbl_help->installEventFilter(this);
    footer->addWidget(lbl_help);

    static_cast<QGridLayout*>(layout())->addLayout(footer, 4, 0, 1, 2);
}

bool App::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lbl_help)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            desktop_.open_url(text("help_link_url"));
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            desktop_.open_url(text("help_link_url"));
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // Underlined while it has the keyboard focus.
        QFont font = lbl_help->font();
        font.setUnderline(event->type() == QEvent::FocusIn);
        lbl_help->setFont(font);
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QString App::text(std::string_view key, const NamedValues& values) const
{
    return qstr(lang_.t(key, values));
}

void App::apply_texts()
{
    // Keyboard mnemonics go by visual order, the menu bar first; frame titles and column headings
    // take none.
    MnemonicAssigner mnemonics;
    setWindowTitle(text("app_title"));
    busy_->title = windowTitle();
    busy_->closing_text = text("busy_closing");
    menus_->apply_texts(mnemonics);
    undo_menu_texts(mnemonics);
    act_show_changes->setText(without_mnemonic(text("show_changes_menu")));
    lbl_language->setText(mnemonics.caption(text("language")));
    lf_file->setTitle(without_mnemonic(text("file_frame")));
    btn_load->setText(mnemonics.caption(text("load_show_btn")));
    lf_settings->setTitle(without_mnemonic(text("settings_frame")));
    lbl_target_group->setText(mnemonics.caption(text("target_group")));
    for (int number = 1; number <= 4; ++number)
        var_group->button(number)->setText(mnemonics.caption(QString::number(number)));
    row_cue_selection->set_texts(mnemonics, text("cue_selection_label"),
                                 text("cue_selection_tooltip"), text("cue_name_label"),
                                 text("cue_name_tooltip"));
    chk_backup->setText(mnemonics.caption(text("make_backup")));
    chk_create_missing->setText(mnemonics.caption(text("create_missing_group")));
    lf_fields->setTitle(without_mnemonic(text("fields_frame")));
    // The scrolling rows are announced under the frame's own title.
    field_area_->set_texts({text("enabled_col"), text("key_col"), text("type_col"),
                            text("value_col")},
                           accessible_name_from(lf_fields->title()));
    btn_select_none->setText(mnemonics.caption(text("select_none")));
    btn_undo->setText(mnemonics.caption(text("undo_btn")));
    // Its caption follows the selection; the mnemonics as they stand before it go along.
    apply_mnemonics_ = mnemonics;
    update_apply_text();
    lf_preview->setTitle(without_mnemonic(text("preview_frame")));
    lf_log->setTitle(without_mnemonic(text("log_frame")));
    lbl_footer->setText(text("footer_author_duration"));
    lbl_help->setText(text("help_link_label"));

    // A code without a language file says so where it is offered and, chosen, on the list.
    for (int i = 0; i < cmb_lang->count(); ++i)
        cmb_lang->setItemData(i,
                              has_language_file(resource_dir_, utf8(cmb_lang->itemText(i)))
                                  ? QVariant()
                                  : QVariant(text("lang_no_file")),
                              Qt::ToolTipRole);
    cmb_lang->setToolTip(cmb_lang->currentData(Qt::ToolTipRole).toString());

    // Names for the controls without a caption of their own.
    cmb_lang->setAccessibleName(accessible_name_from(lbl_language->text()));
    const QString group = accessible_name_from(lbl_target_group->text());
    for (int number = 1; number <= 4; ++number)
        var_group->button(number)->setAccessibleName(group + QLatin1Char(' ') +
                                                     QString::number(number));
    for (FieldRow* row : rows_)
        row->name_controls(accessible_name_from(lbl_enabled_col->text()),
                           accessible_name_from(lbl_value_col->text()));
    txt_preview->setAccessibleName(accessible_name_from(lf_preview->title()));
    txt_preview_edit->setAccessibleName(txt_preview->accessibleName());
    txt_log->setAccessibleName(accessible_name_from(lf_log->title()));
    update_file_line();
}

void App::update_file_line()
{
    if (!show_) {
        lbl_file_info->setText(text("no_file_loaded"));
        return;
    }
    lbl_file_info->setText(text("file_loaded", {{"path", utf8(to_qstring(show_->path.filename()))},
                                                {"cuepath", show_->cue_path},
                                                {"n", show_->cues->size()}}));
}

bool App::show_loaded() const
{
    return show_ && show_->cues != nullptr && !show_->cues->empty();
}

int App::target_group() const
{
    return var_group->checkedId();
}

FieldRow* App::field_row(std::string_view key) const
{
    for (FieldRow* row : rows_)
        if (row->key() == key)
            return row;
    return nullptr;
}

std::vector<RowState> App::row_states() const
{
    std::vector<RowState> states;
    states.reserve(rows_.size());
    for (const FieldRow* row : rows_)
        states.push_back(row->state());
    return states;
}

void App::load_show()
{
    if (busy_->busy())
        return;
    const QString chosen =
        desktop_.open_file_in(this, text("load_show_title"),
                              {FileFilter{text("json_files"), QStringLiteral("*.json")},
                               FileFilter{text("all_files"), QStringLiteral("*.*")}},
                              menus_->open_folder());
    if (chosen.isEmpty())
        return;
    load_show_file(chosen);
}

void App::load_show_file(const QString& chosen)
{
    if (busy_->busy())
        return;
    const std::filesystem::path path = to_path(chosen);
    std::optional<BusyWork::Action> busy(std::in_place, *busy_, path);
    // Owned by the reading itself, which a cancel leaves to finish unseen.
    auto read = std::make_shared<LoadedJson>();
    auto progress = std::make_shared<ByteProgress>();
    LoadedShow loaded;
    try {
        if (!busy_->run_step(
                text("busy_reading"),
                [read, path, progress] { *read = read_json_with_snapshot(path, progress.get()); },
                true, progress))
            return;
        loaded.document = std::move(read->document);
        loaded.snapshot = read->snapshot;
    } catch (const std::exception& failure) {
        busy.reset();
        std::cerr << "blockstamp: loading " << display_text(path) << " failed: " << failure.what()
                  << '\n';
        const auto* file_error = dynamic_cast<const FileError*>(&failure);
        desktop_.error(this, text("error"),
                       text("failed_load") + QStringLiteral("\n\n") +
                           (file_error != nullptr &&
                                    file_error->kind() == FileError::Kind::not_regular_file
                                ? text("not_regular_file", {{"path", display_text(path)}})
                                : qstr(failure.what())));
        return;
    }
    std::optional<CueList> found = find_cue_list(loaded.document);
    if (!found) {
        busy.reset();
        desktop_.error(this, text("error"), text("no_cues_found"));
        return;
    }
    loaded.path = path;
    loaded.cues = found->cues;
    loaded.cue_path = std::move(found->cue_path);
    show_ = std::move(loaded);
    ++document_revision_;
    note_load();

    update_file_line();
    btn_apply->setEnabled(true);
    refresh_preview();
    log(lang_.t("log_loaded_show", {{"path", display_text(path)}, {"n", show_->cues->size()}}));
    menus_->show_opened(path);
}

void App::refresh_preview()
{
    update_apply_text();
    if (!show_loaded()) {
        set_preview(qstr(preview_no_show_text(lang_)), std::nullopt);
        return;
    }
    const std::vector<RowState> rows = row_states();
    if (!selection_.ok()) {
        // Numbers that cannot be read select nothing: the reason, the fields, no cue.
        set_preview(qstr(preview_invalid_selection_head_text(*selection_.error, rows, lang_)),
                    std::nullopt);
        return;
    }
    const json::Array& cues = *show_->cues;
    const int group = target_group();
    const CueIndexes selected = selected_cues();
    const CuesKey key{document_revision_, group, lang_revision_,
                      selected ? selection_revision_ : 0};
    const PreviewCounts counts{cues.size(), selected ? selected->size() : cues.size(),
                               present_count(key, selected)};
    set_preview(qstr(preview_head_text(counts, group, rows, lang_)), key, selected);
}

void App::update_apply_text()
{
    if (btn_apply == nullptr)
        return;  // still being built
    MnemonicAssigner keys = apply_mnemonics_;
    QString caption = keys.caption(text("apply_btn"));
    // While the selection holds part of the show's cues, the button says how many.
    if (show_loaded() && selection_.ok()) {
        if (const CueIndexes selected = selected_cues()) {
            const std::size_t count = selected->size();
            caption = caption_keyed_like(
                caption,
                text(count == 1 ? "apply_btn_selection_one" : "apply_btn_selection",
                     {{"selected", count}}),
                apply_mnemonics_);
        }
    }
    btn_apply->setText(caption);
}

void App::selection_changed()
{
    selection_ = row_cue_selection->parsed();
    ++selection_revision_;
    refresh_preview();
}

App::CueIndexes App::selected_cues()
{
    if (selection_.selection.is_all())
        return nullptr;
    if (!selected_ || selected_->document_revision != document_revision_ ||
        selected_->selection_revision != selection_revision_) {
        auto indexes = std::make_shared<const std::vector<std::size_t>>(
            selection_.selection.selected_indices(*show_->cues));
        // Every cue selected reads as no selection at all.
        selected_ = SelectedCues{document_revision_, selection_revision_,
                                 indexes->size() == show_->cues->size() ? nullptr : indexes};
    }
    return selected_->indexes;
}

std::size_t App::present_count(const CuesKey& key, const CueIndexes& selected)
{
    if (present_ && present_->document_revision == key.document_revision &&
        present_->group == key.group && present_->selection_revision == key.selection_revision)
        return present_->present;
    std::size_t present = 0;
    if (selected)
        present = preview_present_count(*show_->cues, key.group, *selected);
    else if (present_ && reshaped_ && present_->group == key.group &&
             present_->selection_revision == 0 && reshaped_->group == key.group &&
             present_->document_revision + 1 == key.document_revision &&
             reshaped_->document_revision == key.document_revision)
        present = present_->present + reshaped_->created;  // an apply only adds blocks
    else
        present = preview_present_count(*show_->cues, key.group);
    present_ = PresentCount{key.document_revision, key.group, key.selection_revision, present};
    return present;
}

void App::set_preview(const QString& head, const std::optional<CuesKey>& cues_key,
                      const CueIndexes& selected)
{
    if (preview_editing()) {
        // A rebuild ends the user's edit: the pane shows the text again and the editor lets go
        // of its copy.
        const bool had_focus = txt_preview_edit->hasFocus();
        preview_stack_->setCurrentWidget(txt_preview);
        txt_preview_edit->clear();
        if (had_focus)
            txt_preview->setFocus(Qt::OtherFocusReason);
        shown_key_.reset();
    }
    if (cues_key && shown_key_ == cues_key)
        txt_preview->set_head(head);  // a slider step: the cue part stays as it is
    else
        txt_preview->set_text(head, cues_key ? cue_part(*cues_key, selected) : nullptr);
    shown_key_ = cues_key;
    shown_selected_ = cues_key ? selected : nullptr;
    reshaped_.reset();
}

const std::vector<std::size_t>& App::all_cue_lines(const CuesKey& key)
{
    const CuesKey every{key.document_revision, key.group, key.lang_revision, 0};
    if (all_lines_ && all_lines_->key == every)
        return all_lines_->first_lines;
    const json::Array& cues = *show_->cues;
    if (all_lines_ && reshaped_ && reshaped_->document_revision == every.document_revision &&
        all_lines_->key.document_revision + 1 == every.document_revision &&
        reshaped_->group == every.group && all_lines_->key.group == every.group &&
        all_lines_->key.lang_revision == every.lang_revision &&
        all_lines_->first_lines.size() == cues.size() + 1) {
        // After an apply only the cues that gained lines are counted again.
        std::vector<std::size_t>& lines = all_lines_->first_lines;
        std::size_t old_start = lines[0];
        auto next = reshaped_->cues.begin();
        for (std::size_t cue = 0; cue + 1 < lines.size(); ++cue) {
            const std::size_t old_end = lines[cue + 1];
            std::size_t count = old_end - old_start;
            if (next != reshaped_->cues.end() && *next == cue) {
                count = preview_cue_lines(cues[cue], every.group, lang_);
                ++next;
            }
            old_start = old_end;
            lines[cue + 1] = lines[cue] + count;
        }
    } else {
        all_lines_ = CueLines{every, preview_cue_first_lines(cues, every.group, lang_)};
    }
    all_lines_->key = every;
    return all_lines_->first_lines;
}

std::shared_ptr<const LongTextPart> App::cue_part(const CuesKey& key, const CueIndexes& selected)
{
    auto part = std::make_shared<LongTextPart>();
    const json::Array* cues = show_->cues;
    const int group = key.group;
    const std::vector<std::size_t>& lines = all_cue_lines(key);
    if (!selected) {
        part->first_lines = lines;
        part->entry_text = [this, cues, group](std::size_t cue) {
            return qstr(preview_cues_text(*cues, group, lang_, cue, cue + 1));
        };
        return part;
    }
    // The selected cues' entries one after another, each numbered by its place in the list.
    part->first_lines.reserve(selected->size() + 1);
    std::size_t line = 0;
    for (std::size_t cue : *selected) {
        part->first_lines.push_back(line);
        line += lines[cue + 1] - lines[cue];
    }
    part->first_lines.push_back(line);
    part->entry_text = [this, cues, group, selected](std::size_t entry) {
        const std::size_t cue = (*selected)[entry];
        return qstr(preview_cues_text(*cues, group, lang_, cue, cue + 1));
    };
    return part;
}

std::shared_ptr<const LongTextPart> App::failed_apply_part(const ApplyOutcome& failed_apply) const
{
    // The document holds the values of an apply whose save failed; the pane goes on showing the
    // cues as they were until its next refresh, each changed one from a copy put back as before.
    auto part = std::make_shared<LongTextPart>();
    const json::Array* cues = show_->cues;
    const int group = shown_key_->group;
    part->first_lines = txt_preview->part()->first_lines;
    auto replaced = std::make_shared<std::vector<CueChange>>(failed_apply.replaced);
    const std::string key(group_key(group));
    part->entry_text = [this, cues, group, replaced, key,
                        selected = shown_selected_](std::size_t entry) {
        const std::size_t cue = selected ? (*selected)[entry] : entry;
        const auto [first, last] =
            std::equal_range(replaced->begin(), replaced->end(), CueChange{cue, false, {}, {}},
                             [](const CueChange& a, const CueChange& b) { return a.cue < b.cue; });
        if (first == last)
            return qstr(preview_cues_text(*cues, group, lang_, cue, cue + 1));
        const json::Value before = cue_before(
            (*cues)[cue], key,
            std::span<const CueChange>(&*first, static_cast<std::size_t>(last - first)));
        return qstr(preview_cue_entry_text(before, cue, group, lang_));
    };
    return part;
}

QString App::preview_text() const
{
    return preview_editing() ? txt_preview_edit->toPlainText() : txt_preview->text();
}

bool App::preview_editing() const
{
    return preview_stack_->currentWidget() == txt_preview_edit;
}

// The first edit puts the whole text into the editor, once, and then takes the step there;
// further steps reach the editor directly.
void App::edit_preview(const std::function<void(QPlainTextEdit&)>& step)
{
    hand_over_to_editor(*txt_preview, *txt_preview_edit, *preview_stack_,
                        [this](QPlainTextEdit& editor) {
                            // A big show's text takes a while to go in.
                            std::optional<BusyWork::Action> busy;
                            if (!busy_->busy())
                                busy.emplace(*busy_);
                            QString text = txt_preview->text();
                            const std::vector<int> block_lines = join_entry_lines(text);
                            writing_preview_ = true;
                            inserting_lines_ = &block_lines;
                            editor.setPlainText(text);
                            inserting_lines_ = nullptr;
                            writing_preview_ = false;
                        });
    step(*txt_preview_edit);
}

void App::log(const std::string& text)
{
    const QString line = QLatin1Char('[') + desktop_.now().toString(QStringLiteral("HH:mm:ss")) +
                         QStringLiteral("] ") + qstr(text) + QLatin1Char('\n');
    QTextCursor cursor(txt_log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line);
    txt_log->verticalScrollBar()->setValue(txt_log->verticalScrollBar()->maximum());
}

void App::select_none()
{
    for (FieldRow* row : rows_)
        row->set_enabled(false);
    refresh_preview();
}

void App::language_changed()
{
    if (busy_->busy())
        return;
    std::string code = to_lower_ascii(trim(utf8(cmb_lang->currentText())));
    if (code.empty())
        code = "de";
    Lang chosen = load_lang(resource_dir_, code);
    write_config_lang(settings_dir_, code);
    lang_ = std::move(chosen);
    ++lang_revision_;
    qt_translations_.apply(lang_.code);
    apply_texts();
    refresh_preview();
    menus_->tell_settings_notices();  // in the language just chosen
}

void App::apply()
{
    // The apply keeps pointers into the document from its count to its changes, so no second
    // apply may start meanwhile (the questions are modal; this holds for any caller).
    if (busy_->busy() || applying_)
        return;
    applying_ = true;
    const QScopeGuard applied([this] { applying_ = false; });
    if (show_loaded() && !selection_.ok()) {
        desktop_.error(this, text("error"),
                       text("selection_invalid",
                            {{"error", selection_error_text(*selection_.error, lang_)}}));
        return;
    }
    const std::vector<RowState> rows = row_states();
    WindowInteraction interaction(*this);
    const FileSnapshot source = document_source_;
    ApplyOutcome outcome =
        apply_changes(show_ ? &*show_ : nullptr, rows, target_group(), chk_backup->isChecked(),
                      chk_create_missing->isChecked(), selection_.selection, lang_, interaction);
    note_apply(outcome, source);
    if (outcome.status == ApplyOutcome::Status::saved && show_) {
        // The time the undo names, that of the apply's save.
        const QDateTime time = last_apply_ ? last_apply_->time : desktop_.now();
        last_changes_ = LastChanges{show_->path, time, std::move(outcome.changes)};
        act_show_changes->setEnabled(true);
    }
    if (outcome.status == ApplyOutcome::Status::save_failed && !outcome.replaced.empty() &&
        shown_key_ && txt_preview->part())
        txt_preview->replace_part(failed_apply_part(outcome));
}

void App::with_interaction(const std::function<void(Interaction&)>& action)
{
    WindowInteraction interaction(*this);
    action(interaction);
}

}  // namespace velkin::blockstamp
