#include "installer/app/window/installer_application_delegate.h"

#include <QCloseEvent>
#include <QSessionManager>
#include <QWindow>

#include "installer/app/installer_model.h"

namespace installer {

InstallerApplicationDelegate::InstallerApplicationDelegate(QObject* parent) : QObject(parent) {}

void InstallerApplicationDelegate::setModel(InstallerModel* model) { model_ = model; }

bool InstallerApplicationDelegate::shouldTerminate() const {
  return model_ == nullptr || !model_->busy();
}

void InstallerApplicationDelegate::guardClosing(QWindow* window) {
  window->installEventFilter(this);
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
  if (event->type() == QEvent::Close && !shouldTerminate()) {
    // An ignored close event makes QWindow::close() fail, and with it
    // QCoreApplication::quit(), which closes every window before it exits.
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace installer
