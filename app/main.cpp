#include "Application.h"
#include "Unit1.h"
#include "Unit3.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The window places itself, stays on top and moves when dragged; Wayland lets a program do none
// of that. So where an X display is there and the user chose no platform, use it (XWayland too).
void preferX11(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "-platform") == 0 || std::strncmp(argv[k], "-platform=", 10) == 0)
            return;
    qputenv("QT_QPA_PLATFORM", "xcb");
}

// Without any display Qt aborts with a plugin report of several lines; say it in one.
bool noDisplay(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return false; // offscreen, vnc and the like need none
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "-platform") == 0 || std::strncmp(argv[k], "-platform=", 10) == 0)
            return false;
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (noDisplay(argc, argv)) {
        std::fprintf(stderr,
                     "velmora: no display found: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        return 1;
    }
    preferX11(argc, argv);
    // Only the preview pane needs a native window, for the embedded view.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    app.setApplicationName(velmora::applicationTitle());
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/velmora.png")));
    app.setDesktopFileName(QStringLiteral("velmora"));
    // Ending the session ends the loop without closing the window: the page stays.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {});
    QObject::connect(&app, &QGuiApplication::saveStateRequest, [](QSessionManager&) {});

    velmora::TForm1 form1; // on screen once created
    QObject::connect(&form1, &velmora::TForm1::closed, &app, &QCoreApplication::quit);
    new velmora::TForm3(&form1); // hidden, owned by the main window

    // The web engine starts once the window is up, not before.
    QTimer::singleShot(0, form1.WebBrowser1, &velmora::TWebBrowser::warmUp);
    return app.exec();
}
