#pragma once

#include <QtGui/qwindowdefs.h>

#include <optional>

// Asks that the top-level X11 window be mapped in its normal state the next time it is shown, whatever initial state
// an earlier minimise left in its window-manager hints. A window minimised by the program and then restored by the
// window manager keeps that "iconic" hint, and Qt does not rewrite it on the next show: without this a window hidden
// and shown again would come back minimised. Does nothing outside X11.
void ClearIconicStartHint(WId window);

// Whether the program can bring back a window that it or the user minimised. Not on Wayland: xdg-shell has a
// request to minimise and none to restore, and the compositor does not even say that a window was minimised.
bool CanRestoreMinimised();

// Whether the program can put a top-level window where it wants. Not on Wayland, where the compositor alone places
// windows and ignores a client's moves.
bool CanPlaceWindows();

// Whether the window manager has iconified the top-level X11 window: its ICCCM WM_STATE is Iconic and it is off the
// screen (the window manager unmapped it or its frame). False when no window manager has set the state, and for a
// window marked Iconic yet still shown, as sway's XWayland does with a window that lacks the focus while it ignores
// the minimise itself. Nothing off X11, where no such state can be read.
std::optional<bool> WindowIconified(WId window);
