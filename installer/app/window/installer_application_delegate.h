#pragma once
// The application's termination policy: no quit while the model runs an operation, by any
// route (the window's close button or the window manager, the quit shortcut and the "退出"
// button, which quit through QCoreApplication::quit and so close every window first, and the
// session manager).

#include <QObject>
#include <QPointer>

class QEvent;
class QSessionManager;
class QWindow;

namespace installer {

class InstallerModel;

class InstallerApplicationDelegate : public QObject {
  Q_OBJECT

 public:
  explicit InstallerApplicationDelegate(QObject* parent = nullptr);

  /// The model whose `busy` decides; not owned, and forgotten when the model is destroyed.
  void setModel(InstallerModel* model);
  InstallerModel* model() const { return model_; }

  /// False (cancel the quit) while the model is present and busy; true (quit now) otherwise,
  /// also before any model was set. Answers at once.
  bool shouldTerminate() const;

  /// Refuses every close request of `window` while shouldTerminate() is false. Main thread.
  void guardClosing(QWindow* window);

  /// For QGuiApplication::commitDataRequest: cancels a logout or shutdown while busy.
  void commitData(QSessionManager& manager);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<InstallerModel> model_;
};

}  // namespace installer
