#include "platform/desktop/window_activation.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace desktop {
namespace {

constexpr char kTimeMark[] = "_TIME";

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

/// A startup-notification message to every listener on the root window: the text in 20-byte
/// pieces, its terminating NUL included, each naming `sender` (a window of this client) so
/// that a listener puts together the pieces of one message.
void sendStartupMessage(xcb_connection_t* connection, xcb_window_t sender,
                        const QByteArray& message) {
  const xcb_window_t root = rootWindow(connection);
  const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
  const QByteArray text = message + '\0';
  for (qsizetype sent = 0; sent < text.size(); sent += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = sender;
    event.type = sent == 0 ? begin : more;
    std::memcpy(event.data.data8, text.constData() + sent,
                std::min<qsizetype>(20, text.size() - sent));
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
}

/// Asks the window manager for the focus as an application acting on the user's action at
/// `time` (_NET_ACTIVE_WINDOW, source 1): Qt's own request carries the time of the last input
/// this process saw, which a window raised at another program's request has none of.
void requestActiveWindow(xcb_connection_t* connection, xcb_window_t window, uint32_t time) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(connection, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 1;
  event.data.data32[1] = time;
  xcb_send_event(connection, 0, rootWindow(connection),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

/// The X server's time now: a property change on a window of a private connection, read back
/// from its notification. Zero when the server cannot be reached.
xcb_timestamp_t serverTime() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_timestamp_t time = 0;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, 0, window, rootWindow(connection), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, 0, nullptr);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
      const bool notified = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
      if (notified) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      std::free(event);
      if (notified) break;
    }
    xcb_destroy_window(connection, window);
  }
  xcb_disconnect(connection);
  return time;
}

}  // namespace

QString activationToken(const QVariantMap& platformData) {
  const QString token = platformData.value(kActivationTokenKey).toString();
  return token.isEmpty() ? platformData.value(kStartupIdKey).toString() : token;
}

QVariantMap activationPlatformData(const QString& token) {
  if (token.isEmpty()) return {};
  return {{kActivationTokenKey, token}, {kStartupIdKey, token}};
}

QString takeEnvironmentToken() {
  QString token = qEnvironmentVariable(kActivationTokenVariable);
  if (token.isEmpty()) token = qEnvironmentVariable(kStartupIdVariable);
  qunsetenv(kActivationTokenVariable);
  qunsetenv(kStartupIdVariable);
  return token;
}

void presentWindow(QWindow& window, const QString& token) {
  xcb_connection_t* x11 = token.isEmpty() ? nullptr : x11Connection();
  const QByteArray id = token.toUtf8();
  if (x11) {
    // Read by the window manager when the window maps.
    window.create();
    xcb_change_property(x11, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom(x11, "_NET_STARTUP_ID"), atom(x11, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(id.size()), id.constData());
  } else if (!token.isEmpty()) {
    // Qt's Wayland shell takes the token from here on show and on an activation request.
    qputenv(kActivationTokenVariable, id);
  }
  const bool shown = window.isVisible();
  // show() alone leaves a minimized window minimized.
  if (window.windowStates() & Qt::WindowMinimized) {
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
  }
  window.show();
  window.raise();
  window.requestActivate();
  if (x11) {
    const auto xid = static_cast<xcb_window_t>(window.winId());
    // A window that maps now is judged by its startup id's time. One shown before is past
    // that: it asks for the focus at the user's time itself, after Qt's own request, which
    // carried the time of this process's last input and put that on the window.
    if (const auto time = startupIdTime(id); time && shown) {
      xcb_change_property(x11, XCB_PROP_MODE_REPLACE, xid, atom(x11, "_NET_WM_USER_TIME"),
                          XCB_ATOM_CARDINAL, 32, 1, &*time);
      requestActiveWindow(x11, xid, *time);
    }
    sendStartupMessage(x11, xid, startupRemoveMessage(id));
    xcb_flush(x11);
  } else {
    // Whatever Qt did not take, no program started later inherits.
    qunsetenv(kActivationTokenVariable);
  }
}

QByteArray newStartupId() {
  if (!x11Connection()) return {};
  const xcb_timestamp_t time = serverTime();
  if (time == 0) return {};
  static std::atomic<unsigned> launches{0};
  char host[256] = "localhost";
  gethostname(host, sizeof host - 1);
  return QByteArray(QGuiApplication::applicationName().toUtf8())
      .replace(' ', '_')
      .append('-' + QByteArray::number(getpid()) + '-' + host + '-' +
              QByteArray::number(++launches) + kTimeMark + QByteArray::number(time));
}

std::optional<std::uint32_t> startupIdTime(const QByteArray& id) {
  const qsizetype at = id.lastIndexOf(kTimeMark);
  if (at < 0) return std::nullopt;
  const char* first = id.constData() + at + std::strlen(kTimeMark);
  const char* last = id.constData() + id.size();
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(first, last, time);
  if (error != std::errc() || end != last || first == last || time == 0) return std::nullopt;
  return time;
}

QByteArray startupRemoveMessage(const QByteArray& id) {
  QByteArray message = "remove: ID=\"";
  for (char c : id) {
    if (c == ' ' || c == '"' || c == '\\') message += '\\';
    message += c;
  }
  return message + '"';
}

}  // namespace desktop
