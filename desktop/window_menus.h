// SPDX-License-Identifier: MIT
// The menu bar every window of the three tools has, and the one place where their menus live:
// "File" (open a show, "Recent shows", "Compare with...", quit) and "Presets" (see
// presets_menu.h). A window adds
// menus of its own with add_menu and titles them in its own relabelling.
//
// Data flow: the window hands over its actions as hooks and tells show_opened() after each
// successful load; the recent list is one file in the settings folder that all three tools share
// (recent_shows.h), read again whenever the window becomes active and whenever the menu opens, so
// a show opened in another tool is offered here too. The first eight entries take Ctrl+1 to
// Ctrl+8 where the window has no other use for them; a show that no longer exists stays in the
// list, disabled, until "Clear list". The open dialog starts in the folder of the last show. A
// settings file left alone (settings.h) is told here once, for every window alike.
// Texts come from the window's own translation table when they are shown; the menu titles take
// their keyboard mnemonics from the window's assigner before any other caption (the menu bar is
// the top of the window, and a dense window would leave a title no letter of its own).
#pragma once

#include "desktop/desktop.h"
#include "desktop/desktop_conventions.h"
#include "desktop/presets_menu.h"
#include "json/json.h"

#include <QList>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

class QAction;
class QEvent;
class QMenu;
class QMenuBar;
class QWidget;

namespace velkin {

// A menu entry's caption with the window's own shortcut in the shortcut column ("Open show…",
// "Quit"): the entry does not take the key over, so it works with the menu bar hidden, too.
QString with_shortcut_hint(const QString& caption, QKeyCombination key);

class WindowMenus final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> open_show;  // the window's own open action (its dialog)
        // Loads the show as if it had been chosen in the open dialog.
        std::function<void(const QString& path)> open_recent;
        std::function<void()> quit;
        PresetsMenu::Hooks presets;  // its `busy` also holds back the recent entries
        // The show the window holds, for "Compare with...": its path and its document as loaded
        // (nullptr: none).
        struct Loaded {
            std::filesystem::path path;
            const json::Value* document = nullptr;
        };
        std::function<Loaded()> loaded_show;
    };

    // Puts the menu bar at the top of the window's layout, which must exist.
    WindowMenus(QWidget& window, Desktop& desktop, std::filesystem::path settings_dir,
                std::string_view tool, Hooks hooks, TextLookup text);

    QMenuBar* menu_bar() const { return bar_; }
    QMenu* file_menu() const { return file_; }
    QMenu* recent_menu() const { return recent_; }
    QMenu* presets_menu() const { return presets_; }
    PresetsMenu& presets() const { return *presets_menu_; }

    // A menu of the window's own, placed before the Presets menu; the window titles it.
    QMenu* add_menu(const QString& object_name);

    // Titles the menus and relabels their entries. The menu bar's titles take their mnemonics
    // from the window's assigner: call this before any other caption of the window.
    void apply_texts(MnemonicAssigner& mnemonics);

    // A show was loaded: it goes to the top of the shared recent list.
    void show_opened(const std::filesystem::path& show);
    // Where the open dialog starts: the folder of the last show (empty when there is none).
    QString open_folder() const;

    // "Compare with...": asks for any show file and lists what differs between it and the loaded
    // show (show_compare.h) in the list of changes, which names both files; a file that is no
    // show is refused with the reason. Reads only.
    void compare_with();

    // Reads the shared list and rebuilds the recent entries.
    void rebuild_recent();
    void clear_recent();

    // Shows, once each, what the settings files' readers and writers noted (settings.h): a
    // hard-linked config.cfg or recent list that is not written, a damaged one that is not read.
    // Called after each write of a settings file and whenever the window becomes active.
    void tell_settings_notices();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool busy() const;

    QWidget& window_;
    Desktop& desktop_;
    std::filesystem::path settings_dir_;
    Hooks hooks_;
    TextLookup text_;
    QMenuBar* bar_ = nullptr;
    QMenu* file_ = nullptr;
    QMenu* recent_ = nullptr;
    QMenu* presets_ = nullptr;
    QAction* open_ = nullptr;
    QAction* compare_ = nullptr;
    QAction* quit_ = nullptr;
    QList<QAction*> recent_entries_;  // MAX_RECENT_SHOWS of them, those beyond the list hidden
    QAction* recent_none_ = nullptr;
    QAction* recent_clear_ = nullptr;
    PresetsMenu* presets_menu_ = nullptr;
};

}  // namespace velkin
