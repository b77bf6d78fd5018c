// The real preview helper under a real X server: the page loads, the view is embedded in the
// pane and shows the dark page, a helper that dies is replaced, and a page runs nothing.
#include "Unit1.h"
#include "window_test_support.h"

#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace velmora;
using velmora::testing::TempCwd;

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings); }
    void showsTheRunsPageEmbedded();
    void helperThatDiesIsReplaced();
    void loadsFromTheRoot();
    void pageRunsNoScriptLoadsNothingAndOpensNoLink();
};

namespace {

// Waits for a "loaded" report of url.
bool waitLoaded(QSignalSpy& spy, const QUrl& url, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        for (const auto& args : spy)
            if (args[1].toUrl() == url && args[0].toBool())
                return true;
        spy.wait(200);
    }
    return false;
}

QColor paneColour(TForm1& form, QPoint at) {
    const QPoint global = form.WebBrowser1->mapToGlobal(at);
    return form.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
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
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    form.WebBrowser1->warmUp();
    form.Edit1->setText(QString(40, QChar('W')));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));

    // The helper's view is a child of the pane, and the pane shows the page's dark grey.
    QTRY_VERIFY(form.WebBrowser1->findChild<QWidget*>() != nullptr);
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
        form.WebBrowser1->helperPid() > 0 && form.WebBrowser1->helperPid() != first, 10000);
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

// What stands in sample.htm when the pane loads it is not always what the run wrote.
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
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
    form.WebBrowser1->Navigate(previewPath());
    QVERIFY(waitLoaded(loaded, form.WebBrowser1->lastUrl()));
    QTRY_VERIFY(form.WebBrowser1->findChild<QWidget*>() != nullptr);
    const QColor grey(0x40, 0x40, 0x40), red(0xff, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(paneColour(form, {2, 2}) == grey || paneColour(form, {2, 2}) == red,
                             10000);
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

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
