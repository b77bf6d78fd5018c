#include "X11Session.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

namespace velmora {

namespace {

QNativeInterface::QX11Application* x11() {
    return qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                              : nullptr;
}

class DestroyWatch : public QObject, public QAbstractNativeEventFilter {
public:
    DestroyWatch(QWidget* window, std::function<void()> ended)
        : QObject(window), window_(window), ended_(std::move(ended)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~DestroyWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || window_ == nullptr || !window_->isVisible())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
            return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        // Qt destroys a window of a visible widget only after hiding it.
        if (destroyed->window == static_cast<xcb_window_t>(window_->winId()))
            QTimer::singleShot(0, this, [this] { ended_(); });
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> ended_;
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

bool windowManagerRuns() {
    auto* app = x11();
    xcb_connection_t* c = app != nullptr ? app->connection() : nullptr;
    if (c == nullptr)
        return false;
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY"); // host:display.screen
    if (const qsizetype dot = display.indexOf('.', display.lastIndexOf(':')); dot >= 0)
        screen = display.mid(dot + 1).toInt();
    const std::string name = "WM_S" + std::to_string(screen);
    const xcb_atom_t atom = internAtom(c, name.c_str());
    if (atom == XCB_ATOM_NONE)
        return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
    const bool runs = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    return runs;
}

namespace {

// The bytes of a property, empty when there is none.
QByteArray property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 256), nullptr);
    QByteArray bytes;
    if (reply != nullptr)
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
}

QByteArray windowManagerName(xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const QByteArray id = property(c, root, check, XCB_ATOM_WINDOW);
    if (id.size() != sizeof(xcb_window_t))
        return {};
    xcb_window_t wm = 0;
    std::memcpy(&wm, id.constData(), sizeof wm);
    // A window left behind by a manager that ended does not name itself as its own check.
    if (property(c, wm, check, XCB_ATOM_WINDOW) != id)
        return {};
    return property(c, wm, internAtom(c, "_NET_WM_NAME"), internAtom(c, "UTF8_STRING"));
}

} // namespace

bool windowManagerSkipsUtilityWindows() {
    auto* app = x11();
    xcb_connection_t* c = app != nullptr ? app->connection() : nullptr;
    if (c == nullptr || !windowManagerRuns())
        return false;
    const QByteArray name = windowManagerName(c);
    return name.startsWith("Mutter") || name == "GNOME Shell" || name.startsWith("KWin") ||
           name == "Xfwm4";
}

void whenDestroyedFromOutside(QWidget* window, std::function<void()> ended) {
    if (x11() != nullptr && x11()->connection() != nullptr)
        new DestroyWatch(window, std::move(ended));
}

bool connectionKilled() {
    auto* app = x11();
    if (app == nullptr || app->connection() == nullptr ||
        xcb_connection_has_error(app->connection()) == 0)
        return false;
    xcb_connection_t* fresh = xcb_connect(nullptr, nullptr);
    const bool serverLives = xcb_connection_has_error(fresh) == 0;
    xcb_disconnect(fresh);
    return serverLives;
}

} // namespace velmora
