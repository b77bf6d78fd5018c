#pragma once

#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <string>

namespace velmora {

// The file URL of a preview path. A path that starts with "//" (the page of a run from "/") is
// still a local file, not a network host.
QUrl previewUrl(const std::string& path);

// The preview pane. The web engine lives in the helper process velmora-preview, whose view is
// embedded into this widget where the window system allows it (X11). The helper is started by
// warmUp(), or at the first Navigate; if it dies it is started again and shown the last page.
// The pane is a preview only: an input-only window covers the embedded view, so keys and clicks
// over it go to the main window as if the pane were not there.
class TWebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    void Navigate(const std::string& path);
    void warmUp();

    QUrl lastUrl() const { return lastUrl_; }
    qint64 helperPid() const { return helper_.processId(); }

    // Where the helper is looked for; tests point it elsewhere.
    static QString helperPath();
    // The helper beside the program in programDir, or in ../libexec/velmora, taken only where no
    // one but the user or root can have put or changed it; empty when there is none such.
    static QString trustedHelperIn(const QString& programDir);

signals:
    void loadFinished(bool ok, const QUrl& url);
    void helperReady();

private:
    void start();
    void send(const QUrl& url);
    void readHelper();
    void helperFinished();
    void embed(WId id);
    void typeForwarded(const QByteArray& argument);
    void cover();
    void showUnavailable(const QString& why);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QProcess helper_;
    QPointer<QWidget> container_;
    QByteArray received_;
    QUrl lastUrl_;
    QLabel* notice_;
    WId embedded_ = 0;
    quint32 cover_ = 0; // the X window over the view, and its parent
    quint32 coverParent_ = 0;
    bool stopping_ = false;
    int failures_ = 0; // helper deaths since the last page that loaded
};

} // namespace velmora
