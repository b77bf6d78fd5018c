#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace velmora {

// The helper's view taken into a widget of this program as a foreign X window, with an
// input-only X window laid over it. The wheel and the left button over the cover are handed to
// forward as the arguments of pointer messages, for the helper to pass to its view. Where there
// is no X connection (offscreen, Wayland) it does nothing.
class X11Embedding : public QObject {
public:
    X11Embedding(QWidget& host, std::function<void(const QByteArray&)> forward)
        : host_(host), forward_(std::move(forward)) {}
    ~X11Embedding() override;
    X11Embedding(const X11Embedding&) = delete;
    X11Embedding& operator=(const X11Embedding&) = delete;

    // Takes in the window id, in place of the window of a helper that died.
    void embed(WId id, bool visible);
    // Shows the view if it is hidden.
    void show();
    void hide();
    bool hasView() const { return container_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cover();

    QWidget& host_;
    std::function<void(const QByteArray&)> forward_;
    bool leftHeld_ = false;
    QPointer<QWidget> container_;
    WId embedded_ = 0;
    std::uint32_t cover_ = 0; // the X window over the view, and its parent
    std::uint32_t coverParent_ = 0;
};

} // namespace velmora
