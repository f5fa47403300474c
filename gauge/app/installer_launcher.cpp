// GIO first: its struct members named "signals" collide with Qt's keyword macro.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "gauge/app/installer_launcher.h"

#include "common/gobject_ptr.h"
#include "platform/desktop/window_activation.h"

namespace gauge {
namespace {

using common::GObjectPtr;

class DesktopEntryLauncher : public InstallerLauncher {
 public:
  bool launch() override {
    GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(kInstallerDesktopEntry));
    if (!app) return false;
    GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    // A plain launch context makes no startup id: this one vouches for the installer's window,
    // which the user asked for a moment ago.
    const QByteArray startupId = desktop::newStartupId();
    if (!startupId.isEmpty()) {
      g_app_launch_context_setenv(context.get(), desktop::kStartupIdVariable,
                                  startupId.constData());
    }
    return g_app_info_launch(G_APP_INFO(app.get()), nullptr, context.get(), nullptr) != FALSE;
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> makeDesktopEntryLauncher() {
  return std::make_unique<DesktopEntryLauncher>();
}

}  // namespace gauge
