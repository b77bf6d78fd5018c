#include "Application.h"
#include "EndingSignals.h"
#include "Unit1.h"
#include "Unit3.h"
#include "installed_qt.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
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

// What velmora-tag says of a bad command line: one line, then where to look; status 2.
int refuse(const QString& message) {
    std::fprintf(stderr, "velmora: %s\nTry 'velmora --help' for more information.\n",
                 qPrintable(message));
    return 2;
}

// Qt's message of a failed parse in velmora-tag's words, with the option as the user typed it.
QString parseError(const QCommandLineParser& parser, const QStringList& args) {
    auto typed = [&](const QString& name) {
        for (const QString& arg : args.sliced(1)) {
            const QString bare = arg.section(QLatin1Char('='), 0, 0);
            if (bare.startsWith(QLatin1Char('-')) &&
                QString(bare).remove(0, 1 + bare.startsWith(QStringLiteral("--"))) == name)
                return bare;
        }
        return name;
    };
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("unknown option '%1'")
            .arg(typed(parser.unknownOptionNames().first()));
    for (const QString& arg : args.sliced(1))
        if (arg.startsWith(QLatin1Char('-')) && arg.contains(QLatin1Char('=')))
            return QStringLiteral("option '%1' takes no value")
                .arg(arg.section(QLatin1Char('='), 0, 0));
    return parser.errorText();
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
    const QCommandLineOption version(
        {QStringLiteral("V"), QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(app.arguments()))
        return refuse(parseError(parser, app.arguments()));
    if (!parser.positionalArguments().isEmpty() ||
        (!parser.isSet(help) && !parser.isSet(version))) { // "--" alone, too
        const QStringList rest = parser.positionalArguments();
        return refuse(QStringLiteral("takes no arguments, not '%1'")
                          .arg(rest.isEmpty() ? QString::fromLocal8Bit(argv[1]) : rest.first()));
    }
    const QByteArray answer = parser.isSet(help)
                                  ? parser.helpText().toLocal8Bit()
                                  : QByteArrayLiteral("velmora " VELMORA_VERSION "\n");
    // Some file systems report a failed write only when the file is closed.
    if (std::fwrite(answer.constData(), 1, static_cast<std::size_t>(answer.size()), stdout) !=
            static_cast<std::size_t>(answer.size()) ||
        std::fflush(stdout) != 0 || ::close(STDOUT_FILENO) != 0) {
        std::fprintf(stderr, "velmora: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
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

// The compositor's socket where libwayland looks for it takes a connection; a handed-down
// WAYLAND_SOCKET is taken on trust. Empty when it does, otherwise why not.
std::string waylandUnreachable() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return {};
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    QByteArray path = name;
    if (!name.startsWith('/')) {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return "cannot connect to the Wayland display '" + name.toStdString() +
                   "': XDG_RUNTIME_DIR is not set";
        path = qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return "cannot connect to the Wayland display '" + name.toStdString() + "': name too long";
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    return ok ? std::string()
              : "cannot connect to the Wayland display '" + name.toStdString() +
                    "': " + std::strerror(err);
}

// Without a display Qt aborts with a plugin report of several lines; say it in one. Empty when
// there is a display to use, or the platform chosen needs none (offscreen, vnc).
std::string missingDisplay(bool xReachable) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return {};
    if (platform.startsWith("wayland") ||
        (platform.isEmpty() && !xReachable && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return waylandUnreachable();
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

    int status = 0;
    int endingSignal = 0;
    {
        // Before the window: a kill, a hang-up or Ctrl+C closes it as its close button does.
        velmora::EndingSignals ending;
        velmora::TForm1 form1; // on screen once created
        QObject::connect(&form1, &velmora::TForm1::closed, &app, &QCoreApplication::quit);
        QObject::connect(&ending, &velmora::EndingSignals::arrived, &form1, &QWidget::close);
        new velmora::TForm3(&form1); // hidden, owned by the main window

        // The web engine starts once the window is up, not before.
        QTimer::singleShot(0, form1.WebBrowser1, &velmora::TWebBrowser::warmUp);
        status = app.exec();
        endingSignal = ending.received();
    } // the window and its preview helper are gone
    velmora::EndingSignals::endBy(endingSignal);
    return status;
}
