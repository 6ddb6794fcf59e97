// SPDX-License-Identifier: MIT
// Long actions of a window: the work runs on a worker thread while the window keeps painting.
//
// An action is a BusyWork::Action on the stack of the event handler; it sets the wait cursor at
// once and swallows the user's input to the window, so no second action can start. Its steps run
// one after the other through run_step(); when the action lasts longer than dialog_delay, a
// progress dialog names the step it is in. Below that delay nothing but the cursor changes.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QEventLoop;
class QProgressDialog;
class QTimer;
class QWidget;

namespace velkin {

class BusyWork final : public QObject {
    Q_OBJECT

public:
    explicit BusyWork(QWidget* window);
    // Waits for the work of cancelled steps, which still owns what it touches.
    ~BusyWork() override;

    // True while an action runs: the windows refuse to start another.
    bool busy() const { return action_ != nullptr; }

    // How long an action runs before its progress dialog shows.
    std::chrono::milliseconds dialog_delay{350};
    // Called on the worker thread before each step's work, with the step's text: lets a test make
    // a step as slow as it needs, deterministically.
    std::function<void(const QString& step)> before_step;
    // The dialog's title.
    QString title;

    class Action {
    public:
        explicit Action(BusyWork& owner);
        ~Action();
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

    private:
        BusyWork& owner_;
    };

    // Runs work on a worker thread and returns once it has finished, with the window painting
    // meanwhile; an exception the work throws is thrown again here. Only inside an Action.
    // A cancellable step offers the dialog's cancel button: it then returns false at once and
    // the work finishes unseen, so it must own (hold by value or shared pointer) all it touches.
    bool run_step(const QString& step, std::function<void()> work, bool cancellable = false);

    // The progress dialog while it shows, for tests.
    QProgressDialog* dialog() const { return dialog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_dialog();

    QWidget* window_;
    Action* action_ = nullptr;
    QTimer* timer_ = nullptr;
    QProgressDialog* dialog_ = nullptr;  // while it shows; a child of the window
    QString step_;
    bool cancellable_ = false;
    bool cancel_requested_ = false;
    QEventLoop* loop_ = nullptr;  // the running step's
    std::vector<std::thread> orphans_;  // workers of cancelled steps
};

}  // namespace velkin
