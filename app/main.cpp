#include "Application.h"
#include "Unit1.h"
#include "Unit3.h"
#include "installed_qt.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace {

// The window places itself, stays on top and moves when dragged; Wayland lets a program do none
// of that. So where an X display is there and the user chose no platform, use it (XWayland too).
void preferX11(bool xReachable) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (xReachable)
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "wayland"); // DISPLAY is stale; the compositor is there
}

// The window takes no arguments. --help and --version answer without a display and without a
// window; anything else is refused. Returns the exit status.
int answerArguments(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Turns a line of text into colourful HTML for chat messages, in a small "
                       "window.\nIt takes no arguments besides these two."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "velmora: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty() ||
        (!parser.isSet(help) && !parser.isSet(version))) { // "--" alone, too
        const QStringList rest = parser.positionalArguments();
        std::fprintf(stderr, "velmora: takes no arguments, not '%s'\n",
                     rest.isEmpty() ? argv[1] : qPrintable(rest.constFirst()));
        return 2;
    }
    if (parser.isSet(help))
        std::fputs(qPrintable(parser.helpText()), stdout);
    else
        std::printf("velmora %s\n", VELMORA_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Whether the X server that DISPLAY names takes a connection. A stale DISPLAY (after ssh or su)
// would otherwise end in Qt's abort.
bool xServerReachable() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

// Without a display Qt aborts with a plugin report of several lines; say it in one. Empty when
// there is a display to use, or the platform chosen needs none (offscreen, vnc).
std::string missingDisplay(bool xReachable) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return {};
    // libwayland finds its compositor on its own; only X is looked up here.
    if (platform.startsWith("wayland") ||
        (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return {};
    if (xReachable)
        return {};
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return platform.isEmpty() ? "no display found: neither DISPLAY nor WAYLAND_DISPLAY is set"
                                  : "no display found: DISPLAY is not set";
    return "cannot open the display '" + qgetenv("DISPLAY").toStdString() + "'";
}

} // namespace

int main(int argc, char* argv[]) {
    velmora::useInstalledQtOnly();
    if (argc > 1)
        return answerArguments(argc, argv);
    // Only where X may be used: a DISPLAY on a far host can take long to answer.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool xReachable =
        (platform.isEmpty() || platform.startsWith("xcb")) && xServerReachable();
    if (const std::string missing = missingDisplay(xReachable); !missing.empty()) {
        std::fprintf(stderr, "velmora: %s\n", missing.c_str());
        return 1;
    }
    preferX11(xReachable);
    // Only the preview pane needs a native window, for the embedded view.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    velmora::useInstalledQtOnly(); // the constructor added the program's directory again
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
