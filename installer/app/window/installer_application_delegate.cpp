#include "installer/app/window/installer_application_delegate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSessionManager>
#include <QWindow>

#include "installer/app/installer_model.h"

namespace installer {

InstallerApplicationDelegate::InstallerApplicationDelegate(QObject* parent) : QObject(parent) {}

void InstallerApplicationDelegate::setModel(InstallerModel* model) {
  if (model_ == model) return;
  if (model_) model_->disconnect(this);
  model_ = model;
  if (!model_) return;
  connect(model_, &InstallerModel::busyChanged, this, [this] {
    // Outside the main loop (in tests, or while it winds down) quit() does nothing.
    if (quitWhenDone_ && shouldTerminate()) QCoreApplication::quit();
  });
}

void InstallerApplicationDelegate::quitWhenDone() {
  if (quitWhenDone_) return;
  quitWhenDone_ = true;
  if (model_) model_->announceClosingWhenDone();
}

bool InstallerApplicationDelegate::shouldTerminate() const {
  return model_ == nullptr || !model_->busy();
}

void InstallerApplicationDelegate::guardClosing(QWindow* window) {
  window_ = window;
  window->installEventFilter(this);
}

void InstallerApplicationDelegate::guardQuitting(QCoreApplication& application) {
  application.installEventFilter(this);
}

void InstallerApplicationDelegate::commitData(QSessionManager& manager) {
  if (shouldTerminate()) return;
  // The session protocol lets a client cancel only while it may interact with the user.
  if (manager.allowsInteraction()) {
    manager.cancel();
    manager.release();
  }
}

bool InstallerApplicationDelegate::eventFilter(QObject* watched, QEvent* event) {
  // An application filter sees every event of the process: decide only on the two that end it.
  const bool closing = event->type() == QEvent::Close && watched == window_;
  const bool quitting = event->type() == QEvent::Quit && watched == QCoreApplication::instance();
  if ((closing || quitting) && !shouldTerminate()) {
    // An ignored close event makes QWindow::close() fail; a swallowed Quit event keeps the
    // event loop running.
    event->ignore();
    quitWhenDone();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace installer
