// SPDX-License-Identifier: MIT
#include "desktop/window_menus.h"

#include "cli/show_versions.h"
#include "cues/show_compare.h"
#include "desktop/change_list.h"
#include "userfiles/presets.h"
#include "userfiles/qt_paths.h"
#include "userfiles/recent_shows.h"
#include "userfiles/settings.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <system_error>
#include <utility>

namespace velkin {

namespace {

// Builds a window's menu bar and keeps its recent-show entries in step with a list stored in the
// settings folder. The constructor creates the menus and actions without captions; apply_texts
// fills these in and ends in rebuild_recent, which also runs after a load, after clearing, when
// the recent menu opens and when the window becomes active. Opening and quitting go out through
// the hooks, while comparing is done here with dialogs from the Desktop. Opening, comparing and
// clearing do nothing while busy() holds; quitting does not ask it.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// Qt's menus draw what follows a tab in the shortcut column, so "Quit" with Ctrl+Q becomes "Quit",
// a tab, "Ctrl+Q". Giving the action the key as well would make two owners of one key in the
// window, and Qt then treats the key press as ambiguous.
QString with_shortcut_hint(const QString& caption, QKeyCombination key)
{
    return caption + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

// The window is the QObject parent and so deletes this object; the Desktop is only referenced and
// must outlive it. The hooks, texts and folder are moved into members, so the body has to use the
// members and not the emptied parameters.
WindowMenus::WindowMenus(QWidget& window, Desktop& desktop, std::filesystem::path settings_dir,
                         std::string_view tool, Hooks hooks, TextLookup text)
    : QObject(&window),
      window_(window),
      desktop_(desktop),
      settings_dir_(std::move(settings_dir)),
      hooks_(std::move(hooks)),
      text_(std::move(text))
{
    bar_ = new QMenuBar(&window);
    bar_->setObjectName(QStringLiteral("menu_bar"));
    window.layout()->setMenuBar(bar_);

    file_ = bar_->addMenu(QString());
    file_->setObjectName(QStringLiteral("menu_file"));
    open_ = file_->addAction(QString());
    open_->setObjectName(QStringLiteral("action_open_show"));
    connect(open_, &QAction::triggered, this, [this] {
        if (!busy())
            hooks_.open_show();
    });
    recent_ = file_->addMenu(QString());
    recent_->setObjectName(QStringLiteral("menu_recent_shows"));
    compare_ = file_->addAction(QString());
    compare_->setObjectName(QStringLiteral("action_compare_with"));
    // Tested once, here: the hook has to be set before construction for the entry to appear.
    compare_->setVisible(static_cast<bool>(hooks_.loaded_show));
    connect(compare_, &QAction::triggered, this, &WindowMenus::compare_with);
    file_->addSeparator();
    quit_ = file_->addAction(QString());
    quit_->setObjectName(QStringLiteral("action_quit"));
    connect(quit_, &QAction::triggered, this, [this] { hooks_.quit(); });

    // The recent entries are made once and relabelled, never deleted: an entry's own action may
    // load a show, which rebuilds the list while the entry still runs.
    for (std::size_t i = 0; i < recent::MAX_RECENT_SHOWS; ++i) {
        QAction* entry = recent_->addAction(QString());
        entry->setObjectName(QStringLiteral("recent_show_%1").arg(i + 1));
        // The path is read from the entry when it is triggered, so a relabelled entry opens the
        // show it names now.
        connect(entry, &QAction::triggered, this, [this, entry] {
            if (!busy())
                hooks_.open_recent(entry->data().toString());
        });
        recent_entries_.push_back(entry);
    }
    recent_none_ = recent_->addAction(QString());
    recent_none_->setObjectName(QStringLiteral("recent_none"));
    recent_none_->setEnabled(false);
    recent_->addSeparator();
    recent_clear_ = recent_->addAction(QString());
    recent_clear_->setObjectName(QStringLiteral("action_clear_recent"));
    connect(recent_clear_, &QAction::triggered, this, &WindowMenus::clear_recent);
    connect(recent_, &QMenu::aboutToShow, this, &WindowMenus::rebuild_recent);

    presets_ = bar_->addMenu(QString());
    presets_->setObjectName(QStringLiteral("menu_presets"));
    presets_menu_ = new PresetsMenu(*presets_, window, desktop,
                                    presets::preset_folder(settings_dir_, tool), tool,
                                    hooks_.presets, text_);

    window.installEventFilter(this);
    // What the start noted (a damaged config.cfg read before the window existed), once the
    // window runs.
    QTimer::singleShot(0, this, &WindowMenus::tell_settings_notices);
}

// Each new menu goes directly before Presets, so menus keep the order of the calls: adding A, then
// B gives File, A, B, Presets.
QMenu* WindowMenus::add_menu(const QString& object_name)
{
    auto* menu = new QMenu(bar_);
    menu->setObjectName(object_name);
    bar_->insertMenu(presets_->menuAction(), menu);
    return menu;
}

void WindowMenus::apply_texts(MnemonicAssigner& mnemonics)
{
    file_->setTitle(mnemonics.caption(text_("menu_file", {})));
    presets_->setTitle(mnemonics.caption(text_("menu_presets", {})));

    // Letters inside the File menu compete only with each other, so they get an assigner of their
    // own and use up none of the window's.
    MnemonicAssigner file_keys;
    open_->setText(with_shortcut_hint(file_keys.caption(text_("menu_open_show", {})),
                                      Qt::CTRL | Qt::Key_O));
    recent_->setTitle(file_keys.caption(text_("menu_recent_shows", {})));
    compare_->setText(file_keys.caption(text_("menu_compare_with", {})));
    quit_->setText(with_shortcut_hint(file_keys.caption(text_("menu_quit", {})),
                                      Qt::CTRL | Qt::Key_Q));
    rebuild_recent();
}

void WindowMenus::rebuild_recent()
{
    const std::vector<std::filesystem::path> shows = recent::read_recent_shows(settings_dir_);

    // Ctrl+1 ... only where nothing else in the window has the key.
    QSet<QKeySequence> taken;
    for (const QShortcut* shortcut : window_.findChildren<QShortcut*>())
        taken.insert(shortcut->key());
    // The recent entries are left out because they still carry the keys of the last rebuild.
    // Counted as taken, Ctrl+1 would be removed by one rebuild and given back by the next.
    for (QAction* action : window_.findChildren<QAction*>())
        if (!recent_entries_.contains(action))
            for (const QKeySequence& key : action->shortcuts())
                taken.insert(key);

    // The entries' numbers are their mnemonics; "Clear list" takes a letter.
    MnemonicAssigner keys;
    for (qsizetype at = 0; at < recent_entries_.size(); ++at) {
        const auto i = static_cast<std::size_t>(at);
        QAction* entry = recent_entries_[at];
        const QString number = QString::number(i + 1);
        keys.caption(number);
        // With three shows, entries 0 to 2 are filled and the rest hidden. Key and path are
        // cleared too, so nothing of a longer, earlier list stays behind.
        if (i >= shows.size()) {
            entry->setVisible(false);
            entry->setShortcut(QKeySequence());
            entry->setData(QString());
            continue;
        }
        const QString path = QDir::toNativeSeparators(to_qstring(shows[i]));
        // With an error code the check does not throw; a path that cannot be examined counts as
        // missing.
        std::error_code ec;
        const bool exists = std::filesystem::exists(shows[i], ec);
        const QString label =
            exists ? path : text_("menu_recent_missing", {{"path", utf8(path)}});
        entry->setText(QLatin1Char('&') + number + QLatin1Char(' ') + without_mnemonic(label));
        // The hook gets the path as listed; native separators are for the label only.
        entry->setData(to_qstring(shows[i]));
        entry->setEnabled(exists);
        entry->setVisible(true);
        // Qt's digit key codes are consecutive: index 0 gives Ctrl+1, index 7 gives Ctrl+8. Past
        // index 8 the sum would leave the digits.
        const QKeySequence key(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i)));
        entry->setShortcut(taken.contains(key) ? QKeySequence() : key);
    }
    recent_none_->setText(without_mnemonic(text_("menu_recent_none", {})));
    recent_none_->setVisible(shows.empty());
    recent_clear_->setText(keys.caption(text_("menu_recent_clear", {})));
    recent_clear_->setEnabled(!shows.empty());
}

void WindowMenus::compare_with()
{
    if (busy() || !hooks_.loaded_show)
        return;
    // The document is borrowed and read again after the file dialog, so the window must keep it
    // alive until the comparison is done.
    const Hooks::Loaded loaded = hooks_.loaded_show();
    const QString title = without_mnemonic(text_("menu_compare_with", {}));
    if (loaded.document == nullptr) {
        desktop_.information(&window_, title, text_("compare_no_show", {}));
        return;
    }
    const QString chosen =
        desktop_.open_file_in(&window_, title,
                              {FileFilter{QStringLiteral("JSON"), QStringLiteral("*.json")},
                               FileFilter{text_("compare_all_files", {}), QStringLiteral("*.*")}},
                              to_qstring(loaded.path.parent_path()));
    if (chosen.isEmpty())
        return;
    const std::filesystem::path other_path = to_path(chosen);
    json::Value other;
    try {
        other = read_show_version(other_path);
    } catch (const NotAShow& failure) {
        desktop_.error(&window_, title, text_("compare_not_a_show", {{"reason", failure.what()}}));
        return;
    }
    // The chosen file goes first and is named "old" below, the loaded show "new"; both orders must
    // change together.
    const ChangeRecords records = compare_shows(other, *loaded.document);
    ChangeListTexts texts =
        change_list_texts([this](std::string_view key) { return text_(key, {}); });
    const NamedValues files = {{"old", display_text(other_path)},
                               {"new", display_text(loaded.path)}};
    texts.title = text_("compare_title", files);
    texts.empty = text_("compare_equal", files);
    desktop_.list_changes(&window_, records, texts);
}

void WindowMenus::show_opened(const std::filesystem::path& show)
{
    // The list is written first because the rebuild reads it back from the file; the notices come
    // last, to include any from that write.
    recent::remember_recent_show(settings_dir_, show);
    rebuild_recent();
    tell_settings_notices();
}

void WindowMenus::clear_recent()
{
    if (busy())
        return;
    recent::clear_recent_shows(settings_dir_);
    rebuild_recent();
    tell_settings_notices();
}

void WindowMenus::tell_settings_notices()
{
    for (const SettingsNotice& notice : take_settings_notices()) {
        // Every kind other than hard_links gets the "too large" text, so a new kind needs its own
        // case here.
        const char* key = notice.kind == SettingsNotice::Kind::hard_links ? "settings_hard_links"
                                                                          : "settings_too_large";
        desktop_.warning(&window_, text_("settings_notice_title", {}),
                         text_(key, {{"path", display_text(notice.file)}}));
    }
}

QString WindowMenus::open_folder() const
{
    return to_qstring(recent::last_show_folder(settings_dir_));
}

// The hook is optional: without one the window counts as never busy, where calling an empty
// std::function would throw.
bool WindowMenus::busy() const
{
    return hooks_.presets.busy && hooks_.presets.busy();
}

bool WindowMenus::eventFilter(QObject* watched, QEvent* event)
{
    // Another tool may have opened a show meanwhile; its Ctrl+number should be offered here.
    if (watched == &window_ && event->type() == QEvent::WindowActivate) {
        rebuild_recent();
        tell_settings_notices();
    }
    // The event is only observed; the base class returns false, so the window still handles its
    // activation.
    return QObject::eventFilter(watched, event);
}

}  // namespace velkin
