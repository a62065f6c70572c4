#include "ui/BlockedClose.h"

#include <QWidget>

#ifdef VELMORA_HAS_X11

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Sees every event before Qt does; lets each one on to Qt.
class BlockedCloseFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    BlockedCloseFilter(
        QWidget *window, xcb_connection_t *connection, std::function<void()> onBlockedClose)
        : QObject(window)
        , m_window(window)
        , m_protocols(internAtom(connection, "WM_PROTOCOLS"))
        , m_delete(internAtom(connection, "WM_DELETE_WINDOW"))
        , m_onBlockedClose(std::move(onBlockedClose))
    {
        qApp->installNativeEventFilter(this);
    }
    ~BlockedCloseFilter() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (client->type != m_protocols || client->format != 32
            || client->data.data32[0] != m_delete || !m_window->internalWinId()
            || client->window != xcb_window_t(m_window->internalWinId()))
            return false;
        // Qt decides whether the window is blocked only when it takes the request from its queue,
        // after this; a box opened in between would swallow it. So every request is told, and the
        // window forgets it when its close event comes.
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != m_window) {
            modal->raise();
            modal->activateWindow();
        }
        m_onBlockedClose();
        return false;
    }

private:
    QWidget *m_window;
    xcb_atom_t m_protocols;
    xcb_atom_t m_delete;
    std::function<void()> m_onBlockedClose;
};

} // namespace

void watchBlockedCloses(QWidget *window, std::function<void()> onBlockedClose)
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    new BlockedCloseFilter(window, connection, std::move(onBlockedClose));
}

#else

void watchBlockedCloses(QWidget *, std::function<void()>) { }

#endif
