#include "WebBrowser.h"

#include "PreviewProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace velmora {

namespace {
// A helper that keeps dying is not started again without end: a page that kills it every time
// would, so only a page that loaded resets the count.
constexpr int maxRestarts = 5;

xcb_connection_t* x11Connection() {
    // The offscreen platform offers the interface too, without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}
// The helper runs with the user's rights at every start. A program unpacked in a directory that
// others can write (/tmp/x/velmora) must not run what another user put in /tmp/libexec. So the
// file and the directories above it, levels of them, belong to the user or root and no one else
// may write them.
bool ownedAndClosed(const QString& path, int levels) {
    QString at = path;
    for (int k = 0; k <= levels; ++k, at = QFileInfo(at).path()) {
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) != 0)
            return false;
        if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)))
            return false;
    }
    return true;
}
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
    return trustedHelperIn(QCoreApplication::applicationDirPath());
}

QString TWebBrowser::trustedHelperIn(const QString& programDir) {
    const QString beside = programDir + QStringLiteral("/velmora-preview");
    if (QFileInfo::exists(beside))
        return ownedAndClosed(beside, 1) ? beside : QString();
    const QString installed =
        QDir::cleanPath(programDir + QStringLiteral("/../libexec/velmora/velmora-preview"));
    return ownedAndClosed(installed, 3) ? installed : QString();
}

TWebBrowser::TWebBrowser(QWidget* parent) : QWidget(parent), notice_(new QLabel(this)) {
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->hide();
    helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&helper_, &QProcess::readyReadStandardOutput, this, &TWebBrowser::readHelper);
    connect(&helper_, &QProcess::finished, this, &TWebBrowser::helperFinished);
    connect(&helper_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning("velmora: the preview helper %s could not be started: %s",
                 qPrintable(helper_.program()), qPrintable(helper_.errorString()));
        showUnavailable(tr("No preview: %1 could not be started (%2)")
                            .arg(QFileInfo(helper_.program()).fileName(), helper_.errorString()));
    });
}

TWebBrowser::~TWebBrowser() {
    stopping_ = true;
    if (xcb_connection_t* c = x11Connection(); c != nullptr && cover_ != 0) {
        xcb_destroy_window(c, cover_);
        xcb_flush(c);
    }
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
    received_.clear();
    QStringList args;
    args << QStringLiteral("--size") << QStringLiteral("%1x%2").arg(width()).arg(height());
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        args << QStringLiteral("--embeddable");
    const QString path = helperPath();
    if (path.isEmpty()) {
        qWarning("velmora: no preview helper that only you or root can change was found");
        showUnavailable(tr("No preview: no velmora-preview that only you or root can change"));
        return;
    }
    helper_.start(path, args);
}

void TWebBrowser::Navigate(const std::string& path) {
    lastUrl_ = previewUrl(path);
    if (container_ != nullptr && container_->isHidden()) {
        container_->show();
        cover(); // showing may stack the view above the cover
    }
    if (helper_.state() == QProcess::NotRunning)
        start();
    send(lastUrl_);
}

void TWebBrowser::send(const QUrl& url) {
    if (helper_.state() == QProcess::NotRunning)
        return; // no helper to be had; the pane says why
    // QProcess queues what is written before the helper runs.
    helper_.write(preview::message(preview::navigateVerb, url.toEncoded()) + '\n');
}

void TWebBrowser::readHelper() {
    received_ += helper_.readAllStandardOutput();
    for (qsizetype end; (end = received_.indexOf('\n')) >= 0; received_.remove(0, end + 1)) {
        const QByteArrayView line = QByteArrayView(received_).first(end);
        QByteArray argument;
        if (preview::parse(line, preview::readyVerb, argument)) {
            emit helperReady();
        } else if (preview::parse(line, preview::windowVerb, argument)) {
            embed(static_cast<WId>(argument.toULongLong()));
        } else if (preview::parse(line, preview::loadedOkVerb, argument)) {
            failures_ = 0;
            notice_->hide();
            emit loadFinished(true, QUrl::fromEncoded(argument));
        } else if (preview::parse(line, preview::loadedFailedVerb, argument)) {
            emit loadFinished(false, QUrl::fromEncoded(argument));
        } else if (preview::parse(line, preview::keyVerb, argument)) {
            typeForwarded(argument);
        }
    }
}

void TWebBrowser::typeForwarded(const QByteArray& argument) {
    // A key typed while the helper's own window had the keyboard: it was meant for this window.
    const QList<QByteArray> parts = argument.split(' ');
    QWidget* target = window()->focusWidget();
    if (parts.size() != 3 || target == nullptr)
        return;
    const int key = parts[0].toInt();
    const auto modifiers = Qt::KeyboardModifiers::fromInt(parts[1].toInt());
    const QString text = QString::fromUtf8(QByteArray::fromHex(parts[2]));
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

void TWebBrowser::embed(WId id) {
    delete container_; // the window of a helper that died
    QWindow* view = QWindow::fromWinId(id);
    if (view == nullptr)
        return;
    embedded_ = id;
    container_ = QWidget::createWindowContainer(view, this, Qt::FramelessWindowHint);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setGeometry(rect());
    container_->setVisible(!lastUrl_.isEmpty()); // nothing shows before the first page
    cover();
}

void TWebBrowser::cover() {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr || container_ == nullptr || embedded_ == 0)
        return;
    // X sends a key to the deepest window under the pointer inside the focus window, so without
    // this the helper's view would take the keys typed while the pointer rests on the pane. An
    // input-only window over it selects nothing: keys and buttons pass on to its parent, one of
    // this program's windows, and Qt hands the keys to the focus widget.
    const auto view = static_cast<xcb_window_t>(embedded_);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, view), nullptr);
    xcb_get_geometry_reply_t* place = xcb_get_geometry_reply(c, xcb_get_geometry(c, view), nullptr);
    if (tree != nullptr && place != nullptr) {
        if (cover_ != 0 && coverParent_ != tree->parent) {
            xcb_destroy_window(c, cover_);
            cover_ = 0;
        }
        if (cover_ == 0) {
            cover_ = xcb_generate_id(c);
            coverParent_ = tree->parent;
            xcb_create_window(c, 0, cover_, coverParent_, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(c, cover_);
        }
        const std::uint32_t values[] = {static_cast<std::uint32_t>(place->x),
                                        static_cast<std::uint32_t>(place->y), place->width,
                                        place->height, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, cover_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
    }
    std::free(tree);
    std::free(place);
    xcb_flush(c);
}

void TWebBrowser::resizeEvent(QResizeEvent*) {
    notice_->setGeometry(rect());
}

void TWebBrowser::showUnavailable(const QString& why) {
    if (container_ != nullptr)
        container_->hide();
    notice_->setText(why);
    notice_->setGeometry(rect());
    notice_->show();
    notice_->raise();
}

void TWebBrowser::helperFinished() {
    if (stopping_)
        return;
    if (++failures_ > maxRestarts) {
        qWarning("velmora: the preview helper keeps ending; it is not started again");
        showUnavailable(tr("No preview: the preview helper ended %1 times").arg(failures_));
        return;
    }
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
