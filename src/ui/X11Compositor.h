#pragma once

// Whether windows of this application can be translucent on its X11 display: only while a
// compositing manager runs there, which it shows by owning the selection _NET_WM_CM_S<screen>.
// Without one the X server ignores a window's opacity. False when the application is not on X11,
// or when the program was built without X11 support.
bool x11CompositorRunning();
