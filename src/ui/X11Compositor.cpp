/*
 * Asks the X server, over Qt's own connection, whether the compositing manager's selection for
 * this screen has an owner. Both requests wait for their reply, and a failed one counts as no
 * compositor.
 */
#include "ui/X11Compositor.h"

#ifdef VELMORA_HAS_X11

#include <QByteArray>
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The screen of the display name, ":0.1" → 1; the screen Qt connected to.
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    // The dot is looked for after the last colon, so one in a host name is not taken for the
    // screen's: "host.lan:0" gives 0.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

} // namespace

bool x11CompositorRunning()
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;

    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    const xcb_intern_atom_cookie_t atomCookie
        = xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData());
    // The caller owns an xcb reply and must release it with free, not delete.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    // Asked with only_if_exists: no such atom means no compositing manager ever announced itself.
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;

    const xcb_get_selection_owner_cookie_t ownerCookie
        = xcb_get_selection_owner(connection, atom->atom);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    // The atom outlives a manager that has quit, so only a present owner proves one is running.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

#else

bool x11CompositorRunning()
{
    return false;
}

#endif
