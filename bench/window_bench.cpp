// In-process figures of the real window under X: Enter until the clipboard holds the tagged
// text (255 characters), and Enter until the warm helper has loaded the page. Prints medians.
#include "Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    velmora::TForm1 form;
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QSignalSpy ready(form.WebBrowser1, &velmora::TWebBrowser::helperReady);
    QSignalSpy loaded(form.WebBrowser1, &velmora::TWebBrowser::loadFinished);
    form.WebBrowser1->warmUp();
    ready.wait(30000);

    const int rounds = 25;
    std::vector<double> toClipboard, toLoaded;
    for (int round = 0; round < rounds + 3; ++round) {
        const QString text = QString(255, QChar('a' + round % 26));
        form.Edit1->setText(text);
        loaded.clear();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        const qint64 copied = timer.nsecsElapsed();
        if (QGuiApplication::clipboard()->text().size() != 255 * 27) {
            std::fprintf(stderr, "window_bench: the clipboard did not get the tagged text\n");
            return 1;
        }
        while (loaded.isEmpty() && timer.elapsed() < 30000)
            loaded.wait(1000);
        const qint64 shown = timer.nsecsElapsed();
        if (round >= 3) { // the first loads warm the engine up
            toClipboard.push_back(copied / 1e6);
            toLoaded.push_back(shown / 1e6);
        }
        QTest::qWait(50);
    }
    std::printf("enter_to_clipboard_ms_median %.2f\n", median(toClipboard));
    std::printf("enter_to_preview_loaded_ms_median %.1f\n", median(toLoaded));
    return 0;
}
