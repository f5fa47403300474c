#pragma once
// Coming to the front at another program's request. A desktop lets a window take the focus
// only with the proof of a user action it handed to the program that was started: the
// activation token (Wayland, XDG_ACTIVATION_TOKEN) or the startup id (X11, DESKTOP_STARTUP_ID).
// A later start hands its own over to the running installer, which uses it to come forward.

#include <QVariantMap>

class QWindow;

namespace installer {

/// The platform data of org.freedesktop.Application.Activate from this process's environment:
/// "activation-token" and "desktop-startup-id", each when set.
QVariantMap activationPlatformData();

/// Keeps the token or startup id of `platformData` for the next bringToFront. Main thread.
void useActivationToken(const QVariantMap& platformData);

/// Shows, restores, raises and activates `window`, with the kept token or startup id when
/// there is one (which is then used up). Main thread.
void bringToFront(QWindow& window);

}  // namespace installer
