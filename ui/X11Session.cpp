#include "X11Session.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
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
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom == nullptr)
        return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool runs = owner != nullptr && owner->owner != XCB_NONE;
    std::free(atom);
    std::free(owner);
    return runs;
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
