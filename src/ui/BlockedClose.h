#pragma once

#include <functional>

class QWidget;

// A close request from the window system (the title bar's close button) for a window that a modal
// box blocks is dropped by Qt without a word: the user asked to close and nothing happens, not
// even once the box is answered. Where the platform shows us such a request (X11), the box is
// raised so that the user sees what holds the window. onBlockedClose runs for every close request
// the window system sends, blocked or not yet known to be: the window clears it in its closeEvent,
// so what is left once the box is gone is a request Qt dropped. Elsewhere this does nothing:
// Windows itself keeps a blocked window from being asked to close. The watch ends with the window.
void watchBlockedCloses(QWidget *window, std::function<void()> onBlockedClose);
