/*
 * Sends one X window the WM_DELETE_WINDOW client message, over a display connection opened for
 * this call alone.
 */
#include "tessrak/app/tests/CloseButton.h"

#include <X11/Xlib.h>

bool tltest::pressCloseButton(const std::string& id) {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(std::stoul(id));
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(x, e.xclient.window, False, NoEventMask, &e);
    // Closing also flushes the queued event, which might otherwise never leave this process.
    XCloseDisplay(x);
    return sent != 0;
}
