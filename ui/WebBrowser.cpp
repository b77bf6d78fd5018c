#include "WebBrowser.h"

#include "PreviewProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace velmora {

namespace {
// A helper that keeps dying is not started again without end.
constexpr int maxRestarts = 5;
} // namespace

QUrl previewUrl(const std::string& path) {
    QString local = QString::fromStdString(path);
    while (local.startsWith(QStringLiteral("//")))
        local.remove(0, 1);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(local);
    return url;
}

QString TWebBrowser::helperPath() {
    if (const QByteArray forced = qgetenv("VELMORA_PREVIEW_HELPER"); !forced.isEmpty())
        return QString::fromLocal8Bit(forced);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/velmora-preview");
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(dir + QStringLiteral("/../libexec/velmora/velmora-preview"));
}

TWebBrowser::TWebBrowser(QWidget* parent) : QWidget(parent) {
    helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&helper_, &QProcess::readyReadStandardOutput, this, &TWebBrowser::readHelper);
    connect(&helper_, &QProcess::finished, this, &TWebBrowser::helperFinished);
    connect(&helper_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            qWarning("velmora: the preview helper %s could not be started: %s",
                     qPrintable(helperPath()), qPrintable(helper_.errorString()));
    });
}

TWebBrowser::~TWebBrowser() {
    stopping_ = true;
    if (helper_.state() != QProcess::NotRunning) {
        helper_.closeWriteChannel(); // the helper quits at end of input
        if (!helper_.waitForFinished(1000)) {
            helper_.kill();
            helper_.waitForFinished(1000);
        }
    }
}

void TWebBrowser::warmUp() {
    if (helper_.state() == QProcess::NotRunning)
        start();
}

void TWebBrowser::start() {
    ready_ = false;
    received_.clear();
    QStringList args;
    args << QStringLiteral("--size") << QStringLiteral("%1x%2").arg(width()).arg(height());
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        args << QStringLiteral("--embeddable");
    helper_.start(helperPath(), args);
}

void TWebBrowser::Navigate(const std::string& path) {
    lastUrl_ = previewUrl(path);
    if (container_ != nullptr)
        container_->show();
    if (helper_.state() == QProcess::NotRunning)
        start();
    send(lastUrl_);
}

void TWebBrowser::send(const QUrl& url) {
    // QProcess queues what is written before the helper runs.
    helper_.write(preview::message(preview::navigateVerb, url.toEncoded()) + '\n');
}

void TWebBrowser::readHelper() {
    received_ += helper_.readAllStandardOutput();
    for (qsizetype end; (end = received_.indexOf('\n')) >= 0; received_.remove(0, end + 1)) {
        const QByteArrayView line = QByteArrayView(received_).first(end);
        QByteArray argument;
        if (preview::parse(line, preview::readyVerb, argument)) {
            ready_ = true;
            restarts_ = 0;
            emit helperReady();
        } else if (preview::parse(line, preview::windowVerb, argument)) {
            embed(static_cast<WId>(argument.toULongLong()));
        } else if (preview::parse(line, preview::loadedOkVerb, argument)) {
            emit loadFinished(true, QUrl::fromEncoded(argument));
        } else if (preview::parse(line, preview::loadedFailedVerb, argument)) {
            emit loadFinished(false, QUrl::fromEncoded(argument));
        }
    }
}

void TWebBrowser::embed(WId id) {
    delete container_; // the window of a helper that died
    QWindow* view = QWindow::fromWinId(id);
    if (view == nullptr)
        return;
    container_ = QWidget::createWindowContainer(view, this, Qt::FramelessWindowHint);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setGeometry(rect());
    container_->setVisible(!lastUrl_.isEmpty()); // nothing shows before the first page
}

void TWebBrowser::helperFinished() {
    if (stopping_ || ++restarts_ > maxRestarts)
        return;
    // Started again from the event loop, never from inside QProcess's own signal.
    QTimer::singleShot(0, this, [this] {
        if (stopping_ || helper_.state() != QProcess::NotRunning)
            return;
        start();
        if (!lastUrl_.isEmpty())
            send(lastUrl_);
    });
}

} // namespace velmora
