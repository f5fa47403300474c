#include "gauge/app/window_activation.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace gauge {
namespace {

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                            nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

/// A startup-notification message to every listener on the root window: the text in 20-byte
/// pieces, its terminating NUL included.
void sendStartupMessage(xcb_connection_t* connection, const QByteArray& message) {
  const xcb_window_t root = rootWindow(connection);
  const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
  const QByteArray text = message + '\0';
  for (qsizetype sent = 0; sent < text.size(); sent += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = root;
    event.type = sent == 0 ? begin : more;
    std::memcpy(event.data.data8, text.constData() + sent,
                std::min<qsizetype>(20, text.size() - sent));
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(connection);
}

/// A value of a startup-notification message, quoted as the format asks.
QByteArray quoted(const QByteArray& value) {
  QByteArray text;
  for (char c : value) {
    if (c == ' ' || c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text;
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
                        atom(x11, "_NET_STARTUP_ID"), atom(x11, "UTF8_STRING"), 8, id.size(),
                        id.constData());
  } else if (!token.isEmpty()) {
    // Qt's Wayland shell takes the token from here on show and on an activation request.
    qputenv(kActivationTokenVariable, id);
  }
  window.show();
  window.raise();
  window.requestActivate();
  if (x11) {
    sendStartupMessage(x11, "remove: ID=" + quoted(id));
  } else {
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
              QByteArray::number(++launches) + "_TIME" + QByteArray::number(time));
}

}  // namespace gauge
