// SPDX-License-Identifier: MIT
// The "Presets" menu of every window: "Save as…", one entry per preset of the tool, the files
// that could not be read (named, disabled), and "Manage" with "Rename" and "Delete".
//
// Data flow: the menu reads the tool's preset folder each time it opens, so presets saved by the
// command line or another window show at once. Save as asks for a name, asks before replacing
// the preset of that name, and saves what the window's `capture` hook gives; an entry hands the
// preset's settings to the window's `apply` hook, which sets its controls as the user would and
// returns what it could not set; that is then shown in one message. Every question and message
// goes through Desktop, every file through presets.h.
#pragma once

#include "cli/text_format.h"
#include "desktop/desktop.h"
#include "json/json.h"
#include "userfiles/presets.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QWidget;

namespace velkin {

// A window's translation lookup: the key's text in the current language, formatted.
using TextLookup = std::function<QString(std::string_view key, const NamedValues& values)>;

class PresetsMenu final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The window's settings as a preset's "settings" object.
        std::function<json::Value()> capture;
        // Sets the window's controls to a preset's settings; returns what could not be set.
        std::function<std::vector<presets::Unapplied>(const json::Value& settings)> apply;
        // While true (a long action runs), the menu's actions do nothing.
        std::function<bool()> busy;
    };

    PresetsMenu(QMenu& menu, QWidget& window, Desktop& desktop, std::filesystem::path folder,
                std::string_view tool, Hooks hooks, TextLookup text);

    // Reads the folder and rebuilds the entries: done each time the menu opens, so the actions
    // below (run from an entry that a rebuild would delete) leave it to the next opening.
    void rebuild();

    // The menu's actions, as its entries run them.
    void save_as();
    void apply(const std::filesystem::path& file);
    void rename(const std::string& name);
    void remove(const std::string& name);

    const std::filesystem::path& folder() const { return folder_; }

private:
    bool may_act() const;
    void error(const QString& text);

    QMenu& menu_;
    QWidget& window_;
    Desktop& desktop_;
    std::filesystem::path folder_;
    std::string tool_;
    Hooks hooks_;
    TextLookup text_;
};

}  // namespace velkin
