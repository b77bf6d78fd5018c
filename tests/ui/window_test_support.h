#pragma once

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace velmora::testing {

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

// Input as a person gives it: xdotool sends it through the X server (XTest), to the window that
// has the focus or lies under the pointer. Then the events are handled.
inline bool xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    const bool ok = tool.waitForFinished(20000) && tool.exitCode() == 0;
    QTest::qWait(100);
    return ok;
}

inline bool movePointer(QPoint global) {
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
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
    const bool ok = xclip.waitForFinished(10000) && xclip.exitCode() == 0;
    QTest::qWait(100);
    return ok;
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
