// SPDX-License-Identifier: MIT
#include "desktop/presets_menu.h"

#include "desktop/desktop_conventions.h"
#include "showfile/show_file.h"
#include "userfiles/qt_paths.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <optional>
#include <utility>

namespace velkin {

namespace {

// Builds a preset menu afresh from the folder's listing and runs the actions behind its entries.
// Rebuilding binds each entry to a file path or a preset name, and the action later works from
// that value on the folder as it then is. Every action first asks the busy hook, then puts its
// questions through the desktop, calls into the presets functions and turns their errors into a
// message. Settings pass to and from the window only through the hooks.
QString qstr(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// As a child of the menu, this object is deleted with it. The window and the desktop are held by
// reference and must live at least as long.
PresetsMenu::PresetsMenu(QMenu& menu, QWidget& window, Desktop& desktop,
                         std::filesystem::path folder, std::string_view tool, Hooks hooks,
                         TextLookup text)
    : QObject(&menu),
      menu_(menu),
      window_(window),
      desktop_(desktop),
      folder_(std::move(folder)),
      tool_(tool),
      hooks_(std::move(hooks)),
      text_(std::move(text))
{
    // Read when it opens, not before: the window starts without touching the folder.
    connect(&menu_, &QMenu::aboutToShow, this, &PresetsMenu::rebuild);
}

void PresetsMenu::rebuild()
{
    // The submenus first: each takes its entry in this menu with it.
    for (QMenu* submenu : menu_.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        delete submenu;
    // Clearing deletes the actions the menu owns, and their connections end with them, so entries
    // from the last opening cannot fire twice.
    menu_.clear();
    const auto t = [this](std::string_view key, const NamedValues& values = {}) {
        return text_(key, values);
    };

    MnemonicAssigner keys;
    QAction* save = menu_.addAction(keys.caption(t("menu_preset_save_as")));
    save->setObjectName(QStringLiteral("preset_save_as"));
    connect(save, &QAction::triggered, this, &PresetsMenu::save_as);
    menu_.addSeparator();

    const presets::Listing listing = presets::list_presets(folder_, tool_);
    if (listing.presets.empty()) {
        QAction* none = menu_.addAction(without_mnemonic(t("menu_preset_none")));
        none->setObjectName(QStringLiteral("preset_none"));
        none->setEnabled(false);
    }
    for (const presets::Entry& entry : listing.presets) {
        // A preset name is free text, in which a menu would read an ampersand as the mark of a
        // mnemonic.
        QAction* apply_entry = menu_.addAction(without_mnemonic(qstr(entry.name)));
        apply_entry->setObjectName(QStringLiteral("preset_entry"));
        // The path is copied into the lambda, since the listing is gone by the time the entry is
        // clicked.
        connect(apply_entry, &QAction::triggered, this, [this, file = entry.file] { apply(file); });
    }
    // Files that are no presets of the tool are named, so a preset that went missing after a
    // copy from another machine can be found (--list-presets tells why each was skipped).
    for (const presets::Skipped& skipped : listing.skipped) {
        QAction* damaged = menu_.addAction(without_mnemonic(
            t("menu_preset_skipped", {{"file", utf8(to_qstring(skipped.file.filename()))}})));
        damaged->setObjectName(QStringLiteral("preset_skipped"));
        damaged->setEnabled(false);
    }
    menu_.addSeparator();

    QMenu* manage = menu_.addMenu(keys.caption(t("menu_preset_manage")));
    manage->setObjectName(QStringLiteral("menu_preset_manage"));
    // Without presets the submenu is still built, but stays disabled because its two lists are
    // empty.
    manage->setEnabled(!listing.presets.empty());
    // A mnemonic has to be unique only within its own menu, so the submenu starts with a fresh
    // assigner.
    MnemonicAssigner manage_keys;
    QMenu* rename_menu = manage->addMenu(manage_keys.caption(t("menu_preset_rename")));
    rename_menu->setObjectName(QStringLiteral("menu_preset_rename"));
    QMenu* delete_menu = manage->addMenu(manage_keys.caption(t("menu_preset_delete")));
    delete_menu->setObjectName(QStringLiteral("menu_preset_delete"));
    for (const presets::Entry& entry : listing.presets) {
        connect(rename_menu->addAction(without_mnemonic(qstr(entry.name))), &QAction::triggered,
                this, [this, name = entry.name] { rename(name); });
        connect(delete_menu->addAction(without_mnemonic(qstr(entry.name))), &QAction::triggered,
                this, [this, name = entry.name] { remove(name); });
    }
}

bool PresetsMenu::may_act() const
{
    // A window that sets no busy hook counts as never busy.
    return !hooks_.busy || !hooks_.busy();
}

void PresetsMenu::error(const QString& text)
{
    desktop_.error(&window_, text_("preset_error_title", {}), text);
}

void PresetsMenu::save_as()
{
    if (!may_act())
        return;
    const std::optional<QString> typed = desktop_.ask_text(
        &window_, text_("preset_save_title", {}), text_("preset_name_label", {}), QString());
    // No value ends the action without a message; an empty string is a value and goes on to the
    // name check.
    if (!typed)
        return;
    // Cleaned first, so that the name checked, looked up and saved is one and the same.
    const std::string name = presets::clean_name(utf8(*typed));
    if (presets::check_name(name) != presets::NameProblem::none) {
        error(text_("preset_name_invalid", {{"max", presets::MAX_NAME_LENGTH}}));
        return;
    }
    // The folder is listed again here, because presets may have come or gone since the menu was
    // filled.
    if (const std::optional<presets::Entry> existing =
            presets::find_preset(presets::list_presets(folder_, tool_), name)) {
        if (!desktop_.question(&window_, text_("preset_replace_title", {}),
                               text_("preset_replace_text", {{"name", existing->name}})))
            return;
    }
    // The capture hook runs inside the try as well, so an exception from it is reported like a
    // failed save.
    try {
        presets::save_preset(folder_, tool_, presets::make_preset(tool_, name, hooks_.capture()));
    } catch (const std::exception& failure) {
        error(text_("preset_file_failed", {{"error", failure.what()}}));
    }
}

void PresetsMenu::apply(const std::filesystem::path& file)
{
    if (!may_act())
        return;
    presets::Preset preset;
    // The file is read completely before the window is touched: a preset that cannot be read
    // leaves the controls as they were.
    try {
        preset = presets::read_preset(file, tool_);
    } catch (const presets::PresetError& failure) {
        error(text_("preset_read_failed", {{"name", utf8(to_qstring(file.filename()))},
                                           {"error", failure.what()}}));
        return;
    }
    const std::vector<presets::Unapplied> unapplied = hooks_.apply(preset.settings());
    if (unapplied.empty())
        return;
    QStringList parts;
    // An unknown field is listed by its name alone, any other part together with the value that
    // could not be set.
    for (const presets::Unapplied& part : unapplied) {
        const QString line =
            part.why == presets::Unapplied::Why::unknown_field
                ? text_("preset_part_unknown_field", {{"field", part.part}})
                : text_("preset_part_value", {{"part", part.part}, {"value", part.value}});
        parts << QStringLiteral("\u2022 ") + line;
    }
    const std::string listed = utf8(parts.join(QLatin1Char('\n')));
    desktop_.warning(&window_, text_("preset_partly_applied_title", {}),
                     text_("preset_partly_applied_text",
                           {{"name", preset.name}, {"parts", listed}}));
}

void PresetsMenu::rename(const std::string& name)
{
    if (!may_act())
        return;
    const std::optional<QString> typed =
        desktop_.ask_text(&window_, text_("preset_rename_title", {}),
                          text_("preset_rename_label", {{"name", name}}), qstr(name));
    if (!typed)
        return;
    // The new name is not checked here as in save_as(): rename_preset() reports a bad or taken
    // name through the reason of its ManageError.
    const std::string new_name = presets::clean_name(utf8(*typed));
    try {
        presets::rename_preset(folder_, tool_, name, new_name);
    } catch (const presets::ManageError& failure) {
        switch (failure.reason) {
        case presets::ManageError::Reason::invalid_name:
            error(text_("preset_name_invalid", {{"max", presets::MAX_NAME_LENGTH}}));
            break;
        case presets::ManageError::Reason::name_taken:
            error(text_("preset_name_taken", {{"name", new_name}}));
            break;
        // Both reasons share one message, which carries the error's own text.
        case presets::ManageError::Reason::missing:
        case presets::ManageError::Reason::file:
            error(text_("preset_file_failed", {{"error", failure.what()}}));
            break;
        }
    }
}

void PresetsMenu::remove(const std::string& name)
{
    if (!may_act())
        return;
    // Nothing is deleted unless the question is answered with yes.
    if (!desktop_.question(&window_, text_("preset_delete_title", {}),
                           text_("preset_delete_text", {{"name", name}})))
        return;
    try {
        presets::delete_preset(folder_, tool_, name);
    } catch (const presets::ManageError& failure) {
        error(text_("preset_file_failed", {{"error", failure.what()}}));
    }
}

}  // namespace velkin
