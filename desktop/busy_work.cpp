// SPDX-License-Identifier: MIT
#include "desktop/busy_work.h"

#include "userfiles/qt_paths.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <exception>
#include <utility>

namespace velkin {

namespace {

// What the worker and the GUI thread share; the GUI thread alone touches `loop`.
struct StepState {
    std::exception_ptr failure;
    QEventLoop* loop = nullptr;
};

// How often the dialog looks at a step's progress.
constexpr std::chrono::milliseconds PROGRESS_POLL{100};
// The bar's steps from empty to full.
constexpr int BAR_STEPS = 1000;
// A longer file name is shortened in its middle, so the dialog stays a dialog.
constexpr int FILE_NAME_CHARS = 60;

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

}  // namespace

BusyWork::BusyWork(QWidget* window) : QObject(window), window_(window) {}

BusyWork::~BusyWork()
{
    for (std::thread& worker : orphans_)
        worker.join();
}

BusyWork::Action::Action(BusyWork& owner, std::filesystem::path file) : owner_(owner)
{
    Q_ASSERT(owner_.action_ == nullptr);
    owner_.action_ = this;
    owner_.file_ = std::move(file);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    owner_.timer_ = new QTimer(&owner_);
    owner_.timer_->setSingleShot(true);
    connect(owner_.timer_, &QTimer::timeout, &owner_, &BusyWork::show_dialog);
    owner_.timer_->start(owner_.dialog_delay);
}

BusyWork::Action::~Action()
{
    delete owner_.timer_;
    owner_.timer_ = nullptr;
    delete owner_.dialog_;
    owner_.dialog_ = nullptr;
    owner_.dialog_label_ = nullptr;
    owner_.dialog_bar_ = nullptr;
    QApplication::restoreOverrideCursor();
    owner_.action_ = nullptr;
    owner_.file_.clear();
    if (!owner_.close_pending_)
        return;
    // Closed once the action's event handler has returned: what it still does after its last
    // step (a log line, a refreshed preview) happens first.
    BusyWork* busy = &owner_;
    QTimer::singleShot(0, busy, [busy] {
        if (!busy->close_pending_ || busy->busy())
            return;
        busy->close_pending_ = false;
        busy->window_->close();
    });
}

void BusyWork::show_dialog()
{
    if (dialog_ == nullptr) {
        dialog_ = new QProgressDialog(window_);
        dialog_->setObjectName(QStringLiteral("busy_dialog"));
        // Not modal: the window's input is swallowed while the work runs anyway, and a modal
        // dialog would keep the window system's close from reaching the window.
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setWindowTitle(title);
        // A file name may hold '<' or '&': shown as it stands.
        dialog_label_ = new QLabel(dialog_);
        dialog_label_->setTextFormat(Qt::PlainText);
        dialog_->setLabel(dialog_label_);
        dialog_bar_ = new QProgressBar(dialog_);
        dialog_->setBar(dialog_bar_);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        connect(dialog_, &QProgressDialog::canceled, this, &BusyWork::cancel_step);
    }
    QString text = step_;
    QString folder;
    if (!file_.empty()) {
        const QFontMetrics metrics(dialog_label_->font());
        text += QLatin1Char('\n') +
                metrics.elidedText(to_qstring(file_.filename()), Qt::ElideMiddle,
                                   metrics.horizontalAdvance(QLatin1Char('0')) * FILE_NAME_CHARS);
        if (file_.has_parent_path())
            folder = to_qstring(file_.parent_path());
    }
    if (close_pending_ && !cancellable_ && !closing_text.isEmpty())
        text += QStringLiteral("\n\n") + closing_text;
    dialog_->setLabelText(text);
    dialog_label_->setToolTip(folder);
    if (cancellable_)
        dialog_->setCancelButtonText(QProgressDialog::tr("Cancel"));
    else
        dialog_->setCancelButton(nullptr);
    show_progress();
    dialog_->show();
}

void BusyWork::show_progress()
{
    if (dialog_bar_ == nullptr)
        return;
    const std::uint64_t total = progress_ ? progress_->total.load() : 0;
    const std::uint64_t done = progress_ ? progress_->done.load() : 0;
    // Where the size is not known, or all is read and the rest has no measure, a moving bar.
    if (total == 0 || done >= total) {
        dialog_bar_->setRange(0, 0);
        return;
    }
    dialog_bar_->setRange(0, BAR_STEPS);
    dialog_bar_->setValue(static_cast<int>(done * BAR_STEPS / total));
}

void BusyWork::cancel_step()
{
    if (!cancellable_ || cancel_requested_)
        return;
    cancel_requested_ = true;
    if (loop_ != nullptr)
        loop_->quit();
}

void BusyWork::request_close()
{
    close_pending_ = true;
    if (cancellable_) {
        cancel_step();
        return;
    }
    // The write goes on; the user learns at once why the window stays a moment.
    if (timer_ != nullptr)
        timer_->stop();
    show_dialog();
}

bool BusyWork::run_step(const QString& step, std::function<void()> work, bool cancellable,
                        std::shared_ptr<const ByteProgress> progress)
{
    Q_ASSERT(action_ != nullptr);
    step_ = step;
    cancellable_ = cancellable;
    cancel_requested_ = false;
    progress_ = std::move(progress);
    if (dialog_ != nullptr)
        show_dialog();  // already up: name the new step
    QTimer poll;
    if (progress_) {
        connect(&poll, &QTimer::timeout, this, &BusyWork::show_progress);
        poll.start(PROGRESS_POLL);
    }

    auto state = std::make_shared<StepState>();
    QEventLoop loop;
    state->loop = &loop;
    loop_ = &loop;
    std::thread worker([this, state, step, hook = before_step, work = std::move(work)] {
        try {
            if (hook)
                hook(step);
            work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        // Posted to this object: it outlives every worker (its destructor joins them).
        QMetaObject::invokeMethod(
            this,
            [state] {
                if (state->loop != nullptr)
                    state->loop->quit();
            },
            Qt::QueuedConnection);
    });

    qApp->installEventFilter(this);
    loop.exec();
    qApp->removeEventFilter(this);
    state->loop = nullptr;
    loop_ = nullptr;
    poll.stop();
    progress_.reset();

    if (cancel_requested_) {
        orphans_.push_back(std::move(worker));
        if (dialog_ != nullptr)
            dialog_->hide();
        return false;
    }
    worker.join();
    if (state->failure)
        std::rethrow_exception(state->failure);
    return true;
}

bool BusyWork::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool input = is_user_input(type);
    if (!input && type != QEvent::Close)
        return false;

    // The progress dialog takes input, its shortcuts included (Escape is one, while it offers its
    // cancel button); Escape and closing it count as that button, which only a cancellable step
    // offers.
    bool to_dialog = false;
    if (dialog_ != nullptr) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr && type == QEvent::Shortcut)
            widget = qobject_cast<QWidget*>(watched->parent());
        if (widget != nullptr)
            to_dialog = widget->window() == dialog_;
        else if (auto* window = qobject_cast<QWindow*>(watched))
            to_dialog = window == dialog_->windowHandle();
    }
    if (to_dialog) {
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel_step();
            return true;
        }
        if (type == QEvent::Close)
            return !cancellable_;  // a cancellable step's dialog cancels as it closes
        return false;
    }
    if (type == QEvent::Close) {
        if (watched != window_ && watched != window_->windowHandle())
            return false;
        // The window closes once the work allows it, without being asked again.
        event->ignore();
        request_close();
        return true;
    }
    return true;
}

}  // namespace velkin
