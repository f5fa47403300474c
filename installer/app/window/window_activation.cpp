#include "installer/app/window/window_activation.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace installer {
namespace {

constexpr const char* kTokenKey = "activation-token";
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr const char* kStartupIdVariable = "DESKTOP_STARTUP_ID";

QByteArray& keptStartupId() {
  static QByteArray id;
  return id;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

// A startup id made by a launcher ends in "_TIME<timestamp>" of the user's action.
std::optional<uint32_t> userTime(const QByteArray& id) {
  const auto at = id.lastIndexOf("_TIME");
  if (at < 0) return std::nullopt;
  bool ok = false;
  const uint32_t time = id.mid(at + 5).toUInt(&ok);
  return ok ? std::optional(time) : std::nullopt;
}

// The startup-notification "remove" message, which ends the launch feedback: broadcast to the
// root window in 20-byte pieces, the first as _NET_STARTUP_INFO_BEGIN.
void endStartupNotification(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                            const QByteArray& id) {
  std::string message = "remove: ID=\"";
  for (char c : id) {
    if (c == '"' || c == '\\' || c == ' ') message += '\\';
    message += c;
  }
  message += '"';
  message += '\0';
  const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
  for (std::size_t at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, message.data() + at,
                std::min<std::size_t>(20, message.size() - at));
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
}

// Asks the window manager for the focus as an application acting on the user's action at
// `time` (EWMH _NET_ACTIVE_WINDOW, source 1).
void requestActiveWindow(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                         uint32_t time) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(connection, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 1;
  event.data.data32[1] = time;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

void useStartupId(QWindow& window, const QByteArray& id) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const auto xid = static_cast<xcb_window_t>(window.winId());
  if (auto time = userTime(id)) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xid,
                        atom(connection, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &*time);
    requestActiveWindow(connection, root, xid, *time);
  }
  endStartupNotification(connection, root, xid, id);
  xcb_flush(connection);
}

}  // namespace

QVariantMap activationPlatformData() {
  QVariantMap data;
  if (const auto token = qEnvironmentVariable(kTokenVariable); !token.isEmpty()) {
    data.insert(kTokenKey, token);
  }
  if (const auto id = qEnvironmentVariable(kStartupIdVariable); !id.isEmpty()) {
    data.insert(kStartupIdKey, id);
  }
  return data;
}

void useActivationToken(const QVariantMap& platformData) {
  // Qt's Wayland window takes this variable at its next activation request, and clears it.
  if (const auto token = platformData.value(kTokenKey).toString(); !token.isEmpty()) {
    qputenv(kTokenVariable, token.toUtf8());
  }
  if (const auto id = platformData.value(kStartupIdKey).toString(); !id.isEmpty()) {
    keptStartupId() = id.toUtf8();
  }
}

void bringToFront(QWindow& window) {
  if (window.windowStates() & Qt::WindowMinimized) {
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
  }
  window.show();
  window.raise();
  window.requestActivate();
  if (const QByteArray id = std::exchange(keptStartupId(), {}); !id.isEmpty()) {
    useStartupId(window, id);
  }
}

}  // namespace installer
