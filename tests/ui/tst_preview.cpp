// The real preview helper under a real X server: the page loads, the view is embedded in the
// pane and shows the dark page, and a helper that dies is replaced.
#include "Unit1.h"
#include "window_test_support.h"

#include <QScreen>
#include <QSignalSpy>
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

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
