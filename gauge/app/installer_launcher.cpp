// GIO first: its struct members named "signals" collide with Qt's keyword macro.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "gauge/app/installer_launcher.h"

namespace gauge {
namespace {

class DesktopEntryLauncher : public InstallerLauncher {
 public:
  bool launch() override {
    GDesktopAppInfo* app = g_desktop_app_info_new(kInstallerDesktopEntry);
    if (!app) return false;
    GAppLaunchContext* context = g_app_launch_context_new();
    const bool launched = g_app_info_launch(G_APP_INFO(app), nullptr, context, nullptr) != FALSE;
    g_object_unref(context);
    g_object_unref(app);
    return launched;
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> makeDesktopEntryLauncher() {
  return std::make_unique<DesktopEntryLauncher>();
}

}  // namespace gauge
