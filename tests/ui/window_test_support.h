#pragma once

#include "tagging/tagging.h"
#include "test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

namespace velmora::testing {

// What a run in a fade puts in Edit2 and on the clipboard for text.
inline QString fadeTagged(const QString& text, FadeMode mode = FadeMode::RedBlue) {
    FadeScheme scheme(mode);
    std::string out;
    appendTaggedText(out, text.toStdString(), scheme);
    return QString::fromStdString(out);
}

// The page a red-blue run writes for text.
inline QByteArray fadePage(const QString& text) {
    return QByteArray::fromStdString(header + fadeTagged(text).toStdString() + footer);
}

// Calls inspect on the next modal window (a message box, Form3) once it is open. inspect must
// close it; the call that opened it then returns.
inline void whenModal(std::function<void(QWidget*)> inspect) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            inspect(modal);
        }
    });
    timer->start();
}

// Everything the X server has done so far has reached this program and been handled: a round
// trip returns after the events that came before it, and then they are processed.
inline void settle() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Input as a person gives it: xdotool sends it through the X server (XTest), to the window that
// has the focus or lies under the pointer. Then the events are handled.
inline bool xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    const bool ok = tool.waitForFinished(60000) && tool.exitCode() == 0;
    settle();
    return ok;
}

inline bool movePointer(QPoint global) {
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// Moves the pointer over a window of this program and waits until the move has been handled
// here: the round trip alone does not wait for Qt's event thread, and two moves handled as one
// would be one move to the window.
inline bool movePointerOver(QPoint global) {
    struct Arrival : QObject {
        QPoint target;
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseMove &&
                static_cast<QMouseEvent*>(event)->globalPosition().toPoint() == target)
                seen = true;
            return false;
        }
    } arrival;
    arrival.target = global;
    qApp->installEventFilter(&arrival);
    const bool there = QCursor::pos() == global; // no move, no event
    return movePointer(global) && (there || QTest::qWaitFor([&] { return arrival.seen; }, 60000));
}

// Another program owns the clipboard with text, as when the user copied it elsewhere.
inline bool setForeignClipboard(const QByteArray& utf8) {
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("UTF8_STRING"), QStringLiteral("-i")});
    xclip.write(utf8);
    xclip.closeWriteChannel();
    const bool ok = xclip.waitForFinished(60000) && xclip.exitCode() == 0;
    // xclip stays behind to serve the text; done once the clipboard here shows it.
    return ok &&
           QTest::qWaitFor(
               [&] { return QGuiApplication::clipboard()->text() == QString::fromUtf8(utf8); },
               30000);
}

// Each test runs in a fresh directory: the window writes its page into the current one.
class TempCwd {
public:
    TempCwd() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~TempCwd() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QString previous_;
    QTemporaryDir dir_;
};

} // namespace velmora::testing
