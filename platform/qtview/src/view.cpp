// The view as a program installs it: the application object, the operator,
// the idle hook, the input guard and the program icon.
#include "qtview/qtview.h"

#include "platform/kernel.h"
#include "qtview/dialog_window.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace pw::qtview {
namespace {

QIcon& IconStore() {
    // Stays an empty icon until SetProgramIcon succeeds.
    static QIcon icon;
    return icon;
}

bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    // Close is counted as input so a busy window cannot be closed.
    case QEvent::Close:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

QIcon ProgramIcon() { return IconStore(); }

bool SetProgramIcon(const std::string& path) {
    QIcon icon(QString::fromStdString(path));
    // A file that loads but cannot render a 32x32 pixmap is refused, and the previous icon stays.
    if (icon.isNull() || icon.pixmap(32, 32).isNull()) {
        return false;
    }
    IconStore() = icon;
    // Without an application object only the stored icon changes.
    if (qApp) {
        QApplication::setWindowIcon(icon);
    }
    return true;
}

// Drops input only when the target's top-level window is a DialogWindow whose model reports Busy;
// every other event goes on.
bool InputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!IsInput(event->type())) {
        return false;
    }
    QWidget* widget = qobject_cast<QWidget*>(watched);
    if (!widget && watched->parent()) {
        widget = qobject_cast<QWidget*>(watched->parent()); // a shortcut's owner
    }
    if (!widget) {
        return false;
    }
    auto* window = dynamic_cast<DialogWindow*>(widget->window());
    if (!window || !window->Model().Busy()) {
        return false;
    }
    event->ignore(); // a refused close leaves the window open
    return true;
}

void ProcessEventsWhileBusy() {
    // Installed as the idle hook: while a dialog is busy, pending Qt events are handled so windows
    // repaint, and InputGuard drops the input among them.
    if (ui::Dialog::AnyBusy() && QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

struct View::Impl {
    // Empty when a QApplication already existed; that one is used but not owned.
    std::unique_ptr<QApplication> app;
    QtOperator op;
    InputGuard guard;
    ui::Operator* previousOperator = nullptr;
    IdleHook previousHook;
};

// The previous operator and idle hook are saved so the destructor can put them back.
View::View(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    if (!QApplication::instance()) {
        impl_->app = std::make_unique<QApplication>(argc, argv);
    }
    // Our windows end through EndDialog only, never because the last one hid.
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(&impl_->guard);
    impl_->previousOperator = ui::SetOperator(&impl_->op);
    impl_->previousHook = SetIdleHook(ProcessEventsWhileBusy);
}

// The body runs before impl_ is destroyed, so qApp still exists when the filter is removed; an
// owned QApplication is destroyed last with impl_.
View::~View() {
    SetIdleHook(std::move(impl_->previousHook));
    ui::SetOperator(impl_->previousOperator);
    qApp->removeEventFilter(&impl_->guard);
}

// No event loop of its own: the dialog's DoModal drives the run.
int View::Run(ui::Dialog& dialog) { return dialog.DoModal(); }

} // namespace pw::qtview
