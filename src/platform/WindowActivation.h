#pragma once

#include <QByteArray>

class QWidget;

// The activation token that the launcher gave this process: DESKTOP_STARTUP_ID on X11, else
// XDG_ACTIVATION_TOKEN. Empty when there is none.
QByteArray LauncherActivationToken();

// Raises a shown top-level window above the others and asks the window manager to give it the focus. token: an
// activation token handed over by a later start of the program; it carries the moment of the user's launch, which
// lets the window manager treat the request as the user's own instead of refusing it as focus stealing. Without
// one the window is still raised.
void BringToFront(QWidget &window, const QByteArray &token = {});

// A token fit to be handed over: at most 255 printable ASCII characters without spaces; anything else gives empty.
QByteArray CleanActivationToken(const QByteArray &token);
