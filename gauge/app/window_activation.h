#pragma once
// Bringing a window to the front as the desktop allows it. A launcher vouches for the program
// it starts with a token: an xdg-activation token on Wayland, a startup-notification id on
// X11. It arrives in org.freedesktop.Application's platform data, or in the environment of a
// program started directly, and goes with the first window shown after it.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class QWindow;

namespace gauge {

/// The platform data's keys for the two kinds of token, and the environment's names.
inline constexpr const char* kActivationTokenKey = "activation-token";
inline constexpr const char* kStartupIdKey = "desktop-startup-id";
inline constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";
inline constexpr const char* kStartupIdVariable = "DESKTOP_STARTUP_ID";

/// The launcher's token in `platformData`; empty when it gave none.
QString activationToken(const QVariantMap& platformData);
/// Platform data that carries `token` under both keys (none when it is empty).
QVariantMap activationPlatformData(const QString& token);

/// This process's own token from its environment, removed from there so that no program it
/// starts inherits it. Call before the application object exists: Qt takes the X11 id then.
QString takeEnvironmentToken();

/// Shows `window`, raises it and asks for the focus, vouched for by `token` when there is one:
/// on X11 the window carries it as its startup id and the launch is then announced complete.
void presentWindow(QWindow& window, const QString& token);

/// A startup id for a program this application starts now, stamped with the X server's time;
/// empty without an X11 display.
QByteArray newStartupId();

}  // namespace gauge
