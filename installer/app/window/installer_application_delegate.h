#pragma once
// The application's termination policy: no quit while the model runs an operation, by any
// route: the window's close button or the window manager, QCoreApplication::quit (the quit
// shortcut and the "退出" button; a QApplication quits without asking windows that are not
// widgets, so the Quit event itself is refused), and the session manager.

#include <QObject>
#include <QPointer>
#include <QWindow>

class QCoreApplication;
class QEvent;
class QSessionManager;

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

  /// Refuses every close request of `window` while shouldTerminate() is false, and then quits
  /// as soon as the operation has ended (the model's status says so meanwhile). Main thread.
  void guardClosing(QWindow* window);
  /// Refuses the application's Quit event (QCoreApplication::quit) likewise, quitting later.
  void guardQuitting(QCoreApplication& application);

  /// For QGuiApplication::commitDataRequest: cancels a logout or shutdown while busy.
  void commitData(QSessionManager& manager);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void quitWhenDone();

  QPointer<InstallerModel> model_;
  QPointer<QWindow> window_;
  bool quitWhenDone_ = false;
};

}  // namespace installer
