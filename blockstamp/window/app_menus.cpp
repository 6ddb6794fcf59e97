// SPDX-License-Identifier: MIT
// The main window's menu bar and its presets: what a preset reads from the settings column and
// how a preset sets it (see app.h).
#include "app.h"

#include "desktop/change_list.h"
#include "desktop/window_menus.h"
#include "userfiles/qt_paths.h"

#include <QAction>
#include <QMenu>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <utility>

namespace velkin::blockstamp {

namespace {

QString qstr(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets the row's controls to the state as the user would: the value through its control, then
// the check box.
void set_row(FieldRow& row, const RowState& state)
{
    if (QSlider* slider = row.slider()) {
        try {
            const double value = parse_value(state.type_name, state.value_text).as_double();
            slider->setValue(slider_step(value));
        } catch (const ValueError&) {
            // Not reached: the state holds only values the slider shows.
        }
    } else if (QCheckBox* toggle = row.toggle()) {
        toggle->setChecked(state.value_text == "true");
    } else if (QComboBox* choice = row.choice()) {
        const int index = choice->findText(qstr(state.value_text));
        if (index >= 0)
            choice->setCurrentIndex(index);
    } else if (QLineEdit* entry = row.entry()) {
        entry->setText(qstr(state.value_text));
    }
    row.set_enabled(state.enabled);
}

}  // namespace

void App::build_menus()
{
    WindowMenus::Hooks hooks;
    hooks.open_show = [this] { load_show(); };
    hooks.open_recent = [this](const QString& path) { load_show_file(path); };
    hooks.quit = [this] { close(); };
    hooks.presets.capture = [this] { return preset_settings_json(preset_settings()); };
    hooks.presets.apply = [this](const json::Value& settings) { return apply_preset(settings); };
    hooks.presets.busy = [this] { return busy_->busy() || applying_; };
    hooks.loaded_show = [this] {
        return show_ ? WindowMenus::Hooks::Loaded{show_->path, &show_->document}
                     : WindowMenus::Hooks::Loaded{};
    };
    menus_ = new WindowMenus(*this, desktop_, settings_dir_, PRESET_TOOL, std::move(hooks),
                             [this](std::string_view key, const NamedValues& values) {
                                 return text(key, values);
                             });
    // Show changes: the list of the last apply, before Quit.
    act_show_changes = new QAction(this);
    act_show_changes->setObjectName(QStringLiteral("act_show_changes"));
    act_show_changes->setEnabled(false);
    QMenu* file = menus_->file_menu();
    QAction* quit = file->actions().isEmpty() ? nullptr : file->actions().constLast();
    file->insertAction(quit, act_show_changes);
    file->insertSeparator(quit);
    connect(act_show_changes, &QAction::triggered, this, [this] { show_last_changes(); });
}

ChangeListTexts App::change_texts() const
{
    return change_list_texts([this](std::string_view key) { return text(key); });
}

void App::show_last_changes()
{
    if (!last_changes_)
        return;
    ChangeListTexts texts = change_texts();
    // Which apply the list is of: the show and the time of its save.
    texts.title = text("changes_title_apply",
                       {{"show", to_qstring(last_changes_->show.filename()).toStdString()},
                        {"time", apply_time_text(last_changes_->time)}});
    desktop_.list_changes(this, last_changes_->records, texts);
}

PresetSettings App::preset_settings() const
{
    return PresetSettings{target_group(), chk_backup->isChecked(), chk_create_missing->isChecked(),
                          row_states()};
}

std::vector<presets::Unapplied> App::apply_preset(const json::Value& settings)
{
    const PresetApplication applied =
        apply_preset_settings(settings, preset_settings(), pattern_id_options_);
    var_group->button(applied.settings.group)->setChecked(true);
    chk_backup->setChecked(applied.settings.make_backup);
    chk_create_missing->setChecked(applied.settings.create_missing_group);
    for (std::size_t i = 0; i < rows_.size() && i < applied.settings.rows.size(); ++i)
        set_row(*rows_[i], applied.settings.rows[i]);
    refresh_preview();
    return applied.unapplied;
}

}  // namespace velkin::blockstamp
