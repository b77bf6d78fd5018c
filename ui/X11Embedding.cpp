#include "X11Embedding.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace velmora {

namespace {
xcb_connection_t* x11Connection() {
    // The offscreen platform offers the interface too, without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}
} // namespace

X11Embedding::~X11Embedding() {
    if (xcb_connection_t* c = x11Connection(); c != nullptr && cover_ != 0) {
        xcb_destroy_window(c, cover_);
        xcb_flush(c);
    }
}

void X11Embedding::embed(WId id, bool visible) {
    delete container_; // the window of a helper that died
    QWindow* view = QWindow::fromWinId(id);
    if (view == nullptr)
        return;
    embedded_ = id;
    container_ = QWidget::createWindowContainer(view, &host_, Qt::FramelessWindowHint);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->installEventFilter(this);
    container_->setGeometry(host_.rect());
    container_->setVisible(visible);
    cover();
}

void X11Embedding::show() {
    if (container_ != nullptr && container_->isHidden()) {
        container_->show();
        cover(); // showing may stack the view above the cover
    }
}

void X11Embedding::hide() {
    if (container_ != nullptr)
        container_->hide();
}

bool X11Embedding::eventFilter(QObject* watched, QEvent* event) {
    if (watched != container_)
        return false;
    const auto at = [](const QSinglePointEvent* e) {
        const QPoint p = e->position().toPoint();
        return QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y());
    };
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        forward_("wheel " + at(wheel) + ' ' + QByteArray::number(wheel->angleDelta().x()) + ' ' +
                 QByteArray::number(wheel->angleDelta().y()));
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        leftHeld_ = event->type() == QEvent::MouseButtonPress;
        forward_((leftHeld_ ? "press " : "release ") + at(mouse));
        return true;
    }
    case QEvent::MouseMove:
        if (!leftHeld_)
            return false;
        forward_("move " + at(static_cast<QMouseEvent*>(event)));
        return true;
    default:
        return false;
    }
}

void X11Embedding::cover() {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr || container_ == nullptr || embedded_ == 0)
        return;
    // X sends a key to the deepest window under the pointer inside the focus window, so without
    // this the helper's view would take the keys typed while the pointer rests on the pane. An
    // input-only window over it selects nothing: keys and buttons pass on to its parent, one of
    // this program's windows, and Qt hands the keys to the focus widget.
    const auto view = static_cast<xcb_window_t>(embedded_);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, view), nullptr);
    xcb_get_geometry_reply_t* place = xcb_get_geometry_reply(c, xcb_get_geometry(c, view), nullptr);
    if (tree != nullptr && place != nullptr) {
        if (cover_ != 0 && coverParent_ != tree->parent) {
            xcb_destroy_window(c, cover_);
            cover_ = 0;
        }
        if (cover_ == 0) {
            cover_ = xcb_generate_id(c);
            coverParent_ = tree->parent;
            xcb_create_window(c, 0, cover_, coverParent_, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(c, cover_);
        }
        const std::uint32_t values[] = {static_cast<std::uint32_t>(place->x),
                                        static_cast<std::uint32_t>(place->y), place->width,
                                        place->height, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, cover_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
    }
    std::free(tree);
    std::free(place);
    xcb_flush(c);
}

} // namespace velmora
