#pragma once

#include <QByteArray>

class QWindow;

// Asks the Wayland compositor, through its xdg-activation protocol, to activate a shown top-level window. token: an
// activation token handed over with the user's act (a later start's launcher, a notification's click). Without one
// the program asks the compositor for a token of its own, naming the window's surface and, where the program has
// seen any, the latest input of the user: a compositor that does not take a ring for the user's act may then only
// mark the window as wanting attention, which is its policy against focus stealing.
// Returns whether the request reached the compositor: false off Wayland, when the compositor lacks the protocol,
// while the window is hidden, or when the compositor does not answer in time. Never blocks for long.
bool ActivateOnWayland(QWindow *window, const QByteArray &token);
