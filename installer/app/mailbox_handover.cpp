// GIO first: its struct members named "signals" collide with Qt's keyword macro.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "installer/app/mailbox_handover.h"

#include <memory>
#include <optional>

#include "common/gobject_ptr.h"
#include "common/private_directory.h"
#include "installer/app/worker_task.h"

namespace installer {
namespace {

using common::GObjectPtr;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GFreeString {
  void operator()(gchar* text) const { g_free(text); }
};
using GStringPtr = std::unique_ptr<gchar, GFreeString>;

const std::string kId(kMainApplicationId);

GObjectPtr<GDBusConnection> sessionBus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The shared connection would otherwise end the whole installer when the bus goes away.
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return GObjectPtr<GDBusConnection>(bus);
}

/// Whether a running instance owns the name; absent when the bus could not answer.
std::optional<bool> nameHasOwner(GDBusConnection* bus) {
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kId.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr));
  if (!reply) return std::nullopt;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

/// org.freedesktop.Application.Open(as uris, a{sv} platform_data): the call also activates the
/// application. No startup-notification token exists without a toolkit launch context, so the
/// platform data stays empty.
Result<void> openInRunningInstance(GDBusConnection* bus, const std::string& uri) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  const std::string path(kMainApplicationObjectPath);
  GVariantPtr reply(
      g_dbus_connection_call_sync(bus, kId.c_str(), path.c_str(), "org.freedesktop.Application",
                                  "Open", g_variant_new("(asa{sv})", &uris, &platformData), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  if (!reply) return common::fail(InstallerFailure::appMissing);
  return {};
}

struct LaunchWait {
  bool done = false;
  bool launched = false;
};

void launchFinished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<LaunchWait*>(data);
  wait->launched = g_app_info_launch_uris_finish(G_APP_INFO(source), result, nullptr) != FALSE;
  wait->done = true;
}

/// Launches the desktop entry with the URI. GIO handles the Exec field codes and
/// DBusActivatable entries; it adds nothing to the recent files. The launch is driven on a
/// private main context so that it completes before this returns, whatever thread this is.
Result<void> launchDesktopEntry(GDBusConnection* bus, const std::string& uri) {
  const std::string entry(kMainApplicationDesktopEntry);
  GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(entry.c_str()));
  if (!app) return common::fail(InstallerFailure::appMissing);

  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GObjectPtr<GAppLaunchContext> launchContext(g_app_launch_context_new());
  GList uris{const_cast<gchar*>(uri.c_str()), nullptr, nullptr};
  LaunchWait wait;
  g_app_info_launch_uris_async(G_APP_INFO(app.get()), &uris, launchContext.get(), nullptr,
                               launchFinished, &wait);
  while (!wait.done) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  // A bus activation or the launch announcement may still sit in the connection's queue.
  if (bus) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  if (!wait.launched) return common::fail(InstallerFailure::appMissing);
  return {};
}

std::optional<std::string> fileUri(const std::string& path) {
  GStringPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return std::nullopt;
  return std::string(uri.get());
}

}  // namespace

Result<void> openMailboxBlocking(const std::string& mailbox) {
  // What the installer made and the helper keeps private; anything else is not handed on.
  if (!common::isPrivateDirectory(mailbox)) return common::fail(InstallerFailure::installFailed);
  const auto uri = fileUri(mailbox);
  if (!uri) return common::fail(InstallerFailure::appMissing);
  auto bus = sessionBus();
  if (bus && nameHasOwner(bus.get()).value_or(false)) {
    return openInRunningInstance(bus.get(), *uri);
  }
  return launchDesktopEntry(bus.get(), *uri);
}

QCoro::Task<Result<void>> openMailbox(std::string mailbox) {
  // Named: g++ 12 destroys a lambda temporary passed to a coroutine in a co_await twice.
  auto work = [mailbox = std::move(mailbox)] { return openMailboxBlocking(mailbox); };
  auto opened = co_await runOnWorkerThread(std::move(work));
  co_return opened;
}

}  // namespace installer
