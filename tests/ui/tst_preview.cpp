// The real preview helper under a real X server and window manager: the page loads, the view is
// embedded in the pane and shows the dark page, keys typed with the pointer over it still reach
// the input field, a helper or renderer that dies is replaced, and a page runs nothing.
#include "Unit1.h"
#include "window_test_support.h"

#include <QClipboard>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace velmora;
using velmora::testing::movePointer;
using velmora::testing::movePointerOver;
using velmora::testing::TempCwd;
using velmora::testing::xdotool;

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings); }
    void showsTheRunsPageEmbedded();
    void helperThatDiesIsReplaced();
    void loadsFromTheRoot();
    void keysOverThePaneReachTheField();
    void paneScrollsByWheelAndBars_data();
    void paneScrollsByWheelAndBars();
    void killedRendererIsReplaced();
    void firstPageNeverFlashesWhite();
    void pageRunsNoScriptLoadsNothingAndOpensNoLink();
    void paneShowsTheBytesTheRunWrote_data();
    void paneShowsTheBytesTheRunWrote();
};

namespace {

// Waits for a "loaded ok" report of url; on a loaded machine the web engine takes its time.
bool waitLoaded(QSignalSpy& spy, const QUrl& url, int timeoutMs = 180000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        for (const auto& args : spy)
            if (args[1].toUrl() == url && args[0].toBool())
                return true;
        spy.wait(200);
    }
    qWarning("no 'loaded ok' of %s in %d ms; %lld other reports", qPrintable(url.toString()),
             timeoutMs, static_cast<long long>(spy.size()));
    return false;
}

const QColor pageGrey(0x40, 0x40, 0x40);

// The colour on screen at a point of the pane, once it is c or after timeoutMs.
QColor waitPaneColour(TForm1& form, QPoint at, const QColor& c, int timeoutMs = 60000) {
    const QPoint global = form.WebBrowser1->mapToGlobal(at);
    QColor seen;
    QElapsedTimer timer;
    timer.start();
    do {
        QTest::qWait(100);
        seen =
            form.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
    } while (seen != c && timer.elapsed() < timeoutMs);
    return seen;
}

// Top-level windows on screen: a menu that opens is one more.
int viewableTopLevels() {
    auto* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    int count = 0;
    if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int k = 0; k < xcb_query_tree_children_length(tree); ++k) {
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[k]),
                                                      nullptr);
            count += a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
    }
    std::free(tree);
    return count;
}

// The helper's renderer processes: the deepest below its zygotes (without root the engine
// sandboxes, and the renderers sit one zygote further down).
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> found;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                found << child.trimmed().toLongLong();
    return found;
}

QList<pid_t> renderers(qint64 helper) {
    QList<pid_t> deepest;
    QList<qint64> level = childrenOf(helper); // the zygotes
    for (int depth = 2;; ++depth) {
        QList<qint64> next;
        for (qint64 pid : level)
            next += childrenOf(pid);
        if (next.isEmpty())
            return deepest;
        deepest.clear();
        for (qint64 pid : next)
            deepest << static_cast<pid_t>(pid);
        level = next;
    }
}

// A window of its own, active, with the helper ready and the pointer away from it.
bool openForInput(TForm1& form, QSignalSpy& ready) {
    form.WebBrowser1->warmUp();
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form, 60000) && (!ready.isEmpty() || ready.wait(120000)) &&
           movePointer({1000, 760});
}

// "abc" and Enter typed through the X server into a window opened for input, until the page of
// that run has loaded.
bool firstRunFromTheKeyboard(TForm1& form, QSignalSpy& loaded) {
    QSignalSpy ready(form.WebBrowser1, &TWebBrowser::helperReady);
    return openForInput(form, ready) && xdotool({"type", "abc"}) && xdotool({"key", "Return"}) &&
           waitLoaded(loaded, form.WebBrowser1->lastUrl());
}

QColor paneColour(TForm1& form, QPoint at) {
    const QPoint global = form.WebBrowser1->mapToGlobal(at);
    return form.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The pane as it is on screen, once two looks a moment apart agree (the page has painted).
QImage steadyPane(TForm1& form) {
    const auto grab = [&] {
        const QPoint corner = form.WebBrowser1->mapToGlobal(QPoint(0, 0));
        return form.screen()
            ->grabWindow(0, corner.x(), corner.y(), form.WebBrowser1->width(),
                         form.WebBrowser1->height())
            .toImage();
    };
    QImage last = grab();
    for (int tries = 0; tries < 50; ++tries) {
        QTest::qWait(200);
        QImage now = grab();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// Stands for the network: answers every request with 404 and keeps its first line.
class RecordingServer : public QTcpServer {
public:
    QStringList requests;
    int connections = 0;

    RecordingServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    requests << QString::fromLatin1(socket->readLine()).trimmed();
                    socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

} // namespace

void TestPreview::showsTheRunsPageEmbedded() {
    TempCwd cwd;
    TForm1 form;
    QVERIFY(QTest::qWaitForWindowExposed(&form, 60000));
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    form.WebBrowser1->warmUp();
    form.Edit1->setText(QString(40, QChar('W')));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));

    // The helper's view is a child of the pane, and the pane shows the page's dark grey.
    QTRY_VERIFY_WITH_TIMEOUT(form.WebBrowser1->findChild<QWidget*>() != nullptr, 60000);
    const QPoint inPane = form.WebBrowser1->mapToGlobal(QPoint(2, 2));
    QColor seen;
    for (int tries = 0; tries < 100 && seen != QColor(0x40, 0x40, 0x40); ++tries) {
        QTest::qWait(100);
        seen =
            form.screen()->grabWindow(0, inPane.x(), inPane.y(), 1, 1).toImage().pixelColor(0, 0);
    }
    QCOMPARE(seen, QColor(0x40, 0x40, 0x40));
}

void TestPreview::helperThatDiesIsReplaced() {
    TempCwd cwd;
    TForm1 form;
    QSignalSpy ready(form.WebBrowser1, &TWebBrowser::helperReady);
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    form.Edit1->setText("abc");
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));
    const qint64 first = form.WebBrowser1->helperPid();
    QVERIFY(first > 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    loaded.clear();
    QTRY_VERIFY_WITH_TIMEOUT(
        form.WebBrowser1->helperPid() > 0 && form.WebBrowser1->helperPid() != first, 60000);
    // The new helper shows the last page again, and the window is still there.
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));
    QVERIFY(form.isVisible());
}

void TestPreview::loadsFromTheRoot() {
    if (::access("/", W_OK) != 0)
        QSKIP("the root directory is not writable here");
    const QString previous = QDir::currentPath();
    QDir::setCurrent("/");
    {
        TForm1 form;
        QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
        QCOMPARE(QString::fromStdString(previewPath()), QStringLiteral("//sample.htm"));
        form.Edit1->setText("root");
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        QCOMPARE(form.WebBrowser1->lastUrl(), QUrl("file:///sample.htm"));
        QVERIFY(waitLoaded(loaded, QUrl("file:///sample.htm")));
        form.close(); // deletes //sample.htm
    }
    QDir::setCurrent(previous);
    QVERIFY(!QFile::exists("/sample.htm"));
}

void TestPreview::keysOverThePaneReachTheField() {
    TempCwd cwd;
    TForm1 form;
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    QVERIFY(firstRunFromTheKeyboard(form, loaded));
    QCOMPARE(waitPaneColour(form, {100, 14}, pageGrey), pageGrey);

    // The pointer rests on the pane, over the embedded view.
    QVERIFY(movePointerOver(form.mapToGlobal(QPoint(100, 35))));
    QVERIFY(xdotool({"type", "z"}));
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(form.Edit1->text(), QStringLiteral("abcz"), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(),
                              velmora::testing::fadeTagged("abcz"), 60000);
    QSignalSpy random(form.Randomcolors1, &QAction::triggered);
    QVERIFY(xdotool({"key", "ctrl+Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(random.count(), 1, 60000);
    // Select-all and copy there belong to the field too, not to the page.
    QVERIFY(xdotool({"key", "ctrl+a", "ctrl+c"}));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("abcz"), 60000);

    // The pane has no menu of its own.
    const int before = viewableTopLevels();
    QVERIFY(xdotool({"click", "3"}));
    QTest::qWait(1500);
    QCOMPARE(viewableTopLevels(), before);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Edit1));
}

void TestPreview::paneScrollsByWheelAndBars_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("input"); // xdotool commands, in pane coordinates "x,y"
    QTest::addColumn<QRect>("content");     // the part of the pane that must change
    const QString fox = "The quick brown fox jumps over the lazy dog and keeps on running far "
                        "away into the night";
    // Chromium's bars are 15 pixels wide, along the right and the bottom edge.
    QTest::newRow("wheel over three lines")
        << fox << QStringList{"move 100,17", "click 5"} << QRect(0, 0, 240, 35);
    QTest::newRow("vertical bar dragged")
        << fox
        << QStringList{"move 249,17", "mousedown 1", "move 249,24", "move 249,34", "mouseup 1"}
        << QRect(0, 0, 240, 35);
    QTest::newRow("horizontal bar dragged")
        << QString(120, 'x')
        << QStringList{"move 20,28", "mousedown 1", "move 120,28", "move 240,28", "mouseup 1"}
        << QRect(0, 0, 257, 18);
}

// The page is taller or wider than the pane: the wheel and the scroll bars move it, keys still
// reach the field, and no menu of the page opens.
void TestPreview::paneScrollsByWheelAndBars() {
    QFETCH(QString, text);
    QFETCH(QStringList, input);
    QFETCH(QRect, content);
    TempCwd cwd;
    TForm1 form;
    QSignalSpy ready(form.WebBrowser1, &TWebBrowser::helperReady);
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    QVERIFY(openForInput(form, ready));
    QVERIFY(xdotool({"type", text}));
    QVERIFY(xdotool({"key", "Return"}));
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));
    QCOMPARE(waitPaneColour(form, {2, 2}, pageGrey), pageGrey);
    const QImage before = steadyPane(form).copy(content);
    const int menus = viewableTopLevels();

    for (const QString& step : input) {
        const QStringList words = step.split(' ');
        if (words[0] == "move") {
            const QStringList xy = words[1].split(',');
            QVERIFY(
                movePointer(form.WebBrowser1->mapToGlobal(QPoint(xy[0].toInt(), xy[1].toInt()))));
        } else {
            QVERIFY(xdotool(words));
        }
    }
    QImage after;
    QElapsedTimer timer;
    timer.start();
    while ((after = steadyPane(form).copy(content)) == before && timer.elapsed() < 10000)
        QTest::qWait(200);
    QVERIFY2(after != before, "the page in the pane did not move");

    // With the pointer still on the pane, a key reaches the field.
    QVERIFY(xdotool({"type", "z"}));
    QTRY_COMPARE(form.Edit1->text(), text + "z");
    QCOMPARE(viewableTopLevels(), menus);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Edit1));
}

void TestPreview::killedRendererIsReplaced() {
    TempCwd cwd;
    TForm1 form;
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    QVERIFY(firstRunFromTheKeyboard(form, loaded));
    const qint64 helper = form.WebBrowser1->helperPid();
    for (int round = 1; round <= 5; ++round) {
        QList<pid_t> killed;
        QTRY_VERIFY_WITH_TIMEOUT(!(killed = renderers(helper)).isEmpty(), 60000);
        loaded.clear();
        for (pid_t pid : killed)
            ::kill(pid, SIGKILL);
        // The helper shows the page again by itself, in a new renderer.
        QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));
        QVERIFY(!renderers(helper).isEmpty() && renderers(helper) != killed);
        // The next run shows its page: dark grey, not the grey of a dead view.
        loaded.clear();
        QVERIFY(xdotool({"type", QString::number(round)}));
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY2(waitLoaded(loaded, form.WebBrowser1->lastUrl()),
                 qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(waitPaneColour(form, {2, 2}, pageGrey), pageGrey);
    }
    QCOMPARE(form.WebBrowser1->helperPid(), helper); // the helper itself lived on
}

void TestPreview::firstPageNeverFlashesWhite() {
    TempCwd cwd;
    TForm1 form;
    QSignalSpy ready(form.WebBrowser1, &TWebBrowser::helperReady);
    QVERIFY(openForInput(form, ready));
    // The helper's view is embedded, still hidden.
    const auto embedded = [&] {
        for (const QWidget* child : form.WebBrowser1->findChildren<QWidget*>())
            if (child->inherits("QWindowContainer"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(embedded(), 60000);
    QVERIFY(xdotool({"type", "a"}));
    QProcess::startDetached(QStringLiteral("xdotool"),
                            {QStringLiteral("key"), QStringLiteral("Return")});
    // Every colour the pane shows until the page's grey, sampled as fast as the server answers.
    const QPoint global = form.WebBrowser1->mapToGlobal(QPoint(128, 30));
    QSet<QRgb> seen;
    QElapsedTimer timer;
    timer.start();
    QColor now;
    while (now != pageGrey && timer.elapsed() < 60000) {
        QCoreApplication::processEvents();
        now = form.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
        seen.insert(now.rgb());
    }
    QCOMPARE(now, pageGrey);
    QVERIFY(!seen.contains(QColor(Qt::white).rgb()));
}

// The input's characters stand unescaped in the page, so a page can hold any markup.
void TestPreview::pageRunsNoScriptLoadsNothingAndOpensNoLink() {
    RecordingServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    TempCwd cwd;
    QFile page(cwd.file("sample.htm"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // Every way a page can reach out, each to its own address on the server.
    QByteArray hostile = "<head><meta http-equiv=refresh content=\"2; url=REMOTE/refresh\">"
                         "<link rel=stylesheet href=REMOTE/css></head>"
                         "<body bgcolor=404040 leftmargin=5 topmargin=5><p><font size=4>"
                         "<a href=REMOTE/link>WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW</a>"
                         "<img src=REMOTE/img><iframe src=REMOTE/frame></iframe>"
                         "<embed src=REMOTE/embed type=application/pdf>"
                         "<script>document.body.style.background = '#ff0000';"
                         "new Image().src = 'REMOTE/script';</script></p></body>\r\n";
    page.write(hostile.replace("REMOTE", remote));
    page.close();

    TForm1 form;
    QVERIFY(QTest::qWaitForWindowExposed(&form, 60000));
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    form.WebBrowser1->Navigate(previewPath(), hostile.toStdString());
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));
    QTRY_VERIFY_WITH_TIMEOUT(form.WebBrowser1->findChild<QWidget*>() != nullptr, 60000);
    const QColor grey(0x40, 0x40, 0x40), red(0xff, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(paneColour(form, {2, 2}) == grey || paneColour(form, {2, 2}) == red,
                             60000);
    QStringList effects;
    if (paneColour(form, {2, 2}) == red)
        effects << "the script painted the page";

    // A click on the link, through the X server into the helper's window, and time for the
    // page's refresh.
    const QPoint link = form.WebBrowser1->mapToGlobal(QPoint(40, 14));
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(link.x()),
                                           QString::number(link.y()), "click", "1"}),
             0);
    QTest::qWait(3000);

    for (qsizetype k = 1; k < loaded.size(); ++k)
        effects << QStringLiteral("loaded %1 (%2)")
                       .arg(loaded[k][1].toUrl().toString(),
                            loaded[k][0].toBool() ? "ok" : "failed");
    for (const QString& request : server.requests)
        effects << "fetched " + request;
    if (server.requests.isEmpty() && server.connections > 0)
        effects << "connected to the network";
    if (paneColour(form, {2, 2}) != grey)
        effects << "the pane no longer shows the page";
    QVERIFY2(effects.isEmpty(), qPrintable(effects.join("; ")));
}

void TestPreview::paneShowsTheBytesTheRunWrote_data() {
    QTest::addColumn<QString>("plant");
    QTest::newRow("red page renamed over it after the run") << "renamed";
    QTest::newRow("100 MB page renamed over it after the run") << "huge";
    QTest::newRow("start directory not UTF-8, a red page in its U+FFFD sibling") << "name";
}

// Whatever stands at the page's name by the time the view would read it, the pane shows the
// run's dark grey page: on disk are red or huge pages that are not the run's.
void TestPreview::paneShowsTheBytesTheRunWrote() {
    QFETCH(QString, plant);
    TempCwd cwd;
    const QByteArray red = "<body bgcolor=ff0000>theirs</body>";
    if (plant == "name") {
        const QByteArray top = QFile::encodeName(cwd.path());
        QCOMPARE(::mkdir(top + "/bad\xff", 0700), 0);
        QCOMPARE(::mkdir(top + "/bad\xef\xbf\xbd", 0700), 0);
        QFile sibling(QString::fromUtf8(top + "/bad\xef\xbf\xbd/sample.htm"));
        QVERIFY(sibling.open(QIODevice::WriteOnly));
        sibling.write(red);
        sibling.close();
        QCOMPARE(::chdir(top + "/bad\xff"), 0);
    }
    TForm1 form;
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    QSignalSpy ready(form.WebBrowser1, &TWebBrowser::helperReady);
    QVERIFY(openForInput(form, ready));
    QVERIFY(xdotool({"type", "abc"}));
    QVERIFY(xdotool({"key", "Return"}));
    if (plant != "name") {
        QFile theirs(cwd.file("theirs.htm"));
        QVERIFY(theirs.open(QIODevice::WriteOnly));
        theirs.write(red);
        if (plant == "huge")
            QVERIFY(theirs.resize(100 << 20));
        theirs.close();
        QCOMPARE(::rename(QFile::encodeName(cwd.file("theirs.htm")).constData(),
                          QFile::encodeName(cwd.file("sample.htm")).constData()),
                 0);
    }
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));
    QCOMPARE(waitPaneColour(form, {2, 2}, pageGrey), pageGrey);
    if (plant == "name")
        QCOMPARE(form.WebBrowser1->lastUrl().toEncoded(),
                 QUrl::fromLocalFile(cwd.path()).toEncoded() + "/bad%FF/sample.htm");
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
