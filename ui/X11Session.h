#pragma once

#include <functional>

class QWidget;

namespace velmora {

// Whether a window manager runs on the X display (it owns the WM_Sn selection, ICCCM 2.8).
// False off X11.
bool windowManagerRuns();

// Whether the window manager is one that leaves a utility window out of Alt+Tab: Mutter (GNOME,
// also as GNOME Shell), KWin (KDE) and Xfwm4 (Xfce); the first two also give it no keyboard when
// it appears. It names itself in _NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window (EWMH).
// False off X11.
bool windowManagerSkipsUtilityWindows();

// Calls ended once another client destroys window's X window (XDestroyWindow, as
// "xdotool windowclose" does), which would otherwise leave the process running unseen.
void whenDestroyedFromOutside(QWidget* window, std::function<void()> ended);

// Whether the process is ending because its X connection was cut while the server lives on
// (XKillClient, as "xdotool windowkill" does): Qt then ends it with exit(1) from inside its
// event loop. At log-off the server itself goes, and this is false.
bool connectionKilled();

} // namespace velmora
