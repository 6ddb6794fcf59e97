// SPDX-License-Identifier: MIT
// The main window's undo of its last apply: the button beside apply, the Edit menu's entry and
// Ctrl+Z, and what an apply and a load leave for it (see app.h). Both are commit points for the
// text fields' own undo (text_undo.h).
#include "app.h"

#include "desktop/desktop_conventions.h"
#include "desktop/text_undo.h"
#include "desktop/window_menus.h"

#include <QAction>
#include <QGroupBox>
#include <QBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>

#include <utility>

namespace velkin::blockstamp {

namespace {

constexpr QKeyCombination UNDO_KEY(Qt::CTRL | Qt::Key_Z);

}  // namespace

void App::build_undo_button(QHBoxLayout& buttons)
{
    btn_undo = new QPushButton(lf_settings);
    btn_undo->setObjectName(QStringLiteral("btn_undo"));
    buttons.addWidget(btn_undo);
    buttons.addSpacing(6);  // two actions side by side, not one wide button
    connect(btn_undo, &QPushButton::clicked, this, &App::undo_last_apply);
}

void App::build_undo_menu()
{
    menu_edit_ = menus_->add_menu(QStringLiteral("menu_edit"));
    action_undo_ = menu_edit_->addAction(QString());
    action_undo_->setObjectName(QStringLiteral("action_undo_apply"));
    connect(action_undo_, &QAction::triggered, this, &App::undo_last_apply);
    // The window's own key, as Ctrl+O and Ctrl+Q: it works with the menu bar hidden. A focused
    // text field takes Ctrl+Z only for what was typed into it since the last apply or load.
    auto* shortcut = new QShortcut(QKeySequence(UNDO_KEY), this);
    connect(shortcut, &QShortcut::activated, this, &App::undo_last_apply);
    pass_spent_undo_key_to_window(*this);
    update_undo();
}

void App::undo_menu_texts(MnemonicAssigner& mnemonics)
{
    menu_edit_->setTitle(mnemonics.caption(text("menu_edit")));
    MnemonicAssigner keys;
    action_undo_->setText(with_shortcut_hint(keys.caption(text("menu_undo_apply")), UNDO_KEY));
}

void App::note_apply(const ApplyOutcome& outcome, const FileSnapshot& before)
{
    if (outcome.status == ApplyOutcome::Status::saved && show_) {
        last_apply_ = last_apply_of(*show_, outcome, target_group(), before, outcome.saved_at);
        document_source_ = show_->snapshot;
        // A commit point: Ctrl+Z now reaches this apply, wherever the focus is.
        end_text_undo_histories(*this);
    } else if (outcome.status == ApplyOutcome::Status::save_failed && !outcome.replaced.empty()) {
        // The document holds values no file holds.
        document_source_ = FileSnapshot();
    }
    update_undo();
}

void App::note_load()
{
    last_apply_.reset();
    last_changes_.reset();
    if (act_show_changes != nullptr)
        act_show_changes->setEnabled(false);
    document_source_ = show_->snapshot;
    end_text_undo_histories(*this);
    update_undo();
}

void App::update_undo()
{
    const bool possible = last_apply_.has_value();
    if (btn_undo != nullptr)
        btn_undo->setEnabled(possible);
    if (action_undo_ != nullptr)
        action_undo_->setEnabled(possible);
}

void App::undo_last_apply()
{
    if (busy_->busy() || applying_ || !last_apply_ || !show_)
        return;
    applying_ = true;
    const QScopeGuard done([this] {
        applying_ = false;
        update_undo();
    });
    // Taken out while it runs: a reload on the way (the show changed on disk) replaces the show
    // and ends what there was to undo.
    LastApply last = std::move(*last_apply_);
    last_apply_.reset();
    const std::uint64_t revision = document_revision_;
    UndoOutcome outcome;
    with_interaction([&](Interaction& ui) {
        outcome = blockstamp::undo_last_apply(*show_, last, lang_, ui);
    });
    switch (outcome.status) {
    case UndoOutcome::Status::undone:
        if (!outcome.needs_reload)
            document_source_ = show_->snapshot;
        return;
    case UndoOutcome::Status::reloaded:
        return;
    case UndoOutcome::Status::cancelled:
    case UndoOutcome::Status::failed:
        // Still to be undone, unless a load took the show's place meanwhile.
        if (document_revision_ <= revision + 1)
            last_apply_ = std::move(last);
        return;
    }
}

}  // namespace velkin::blockstamp
