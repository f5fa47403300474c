#pragma once
// Bringing a window to the front as the desktop allows it. A desktop lets a window take the
// focus only with the proof of a user action it handed to the program it started: an
// xdg-activation token on Wayland, a startup-notification id on X11. It arrives in the
// environment of a program started directly, or in org.freedesktop.Application's platform
// data when a later start hands it to the running instance, and goes with the window shown
// next.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

class QWindow;

namespace desktop {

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

/// Shows `window`, restored from minimized, raises it and asks for the focus, vouched for by
/// `token` when there is one. On X11 the window carries it as its startup id, a window shown
/// before asks for the focus at the time of the user's action the id names, and the launch is
/// then announced complete. Main thread.
void presentWindow(QWindow& window, const QString& token);

/// A startup id for a program this application starts now, stamped with the X server's time;
/// empty without an X11 display. Blocks for a round trip to the X server.
QByteArray newStartupId();

/// The time of the user's action that a launcher's startup id ends in ("_TIME<timestamp>");
/// none when it names none, or names zero, which X reserves for "the current time".
std::optional<std::uint32_t> startupIdTime(const QByteArray& id);
/// The startup-notification message that ends the launch feedback of `id`.
QByteArray startupRemoveMessage(const QByteArray& id);

}  // namespace desktop
