#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

namespace velmora {

// The helper's view taken into a widget of this program as a foreign X window, with an
// input-only X window laid over it. Where there is no X connection (offscreen, Wayland) it does
// nothing.
class X11Embedding {
public:
    explicit X11Embedding(QWidget& host) : host_(host) {}
    ~X11Embedding();
    X11Embedding(const X11Embedding&) = delete;
    X11Embedding& operator=(const X11Embedding&) = delete;

    // Takes in the window id, in place of the window of a helper that died.
    void embed(WId id, bool visible);
    // Shows the view if it is hidden.
    void show();
    void hide();
    bool hasView() const { return container_ != nullptr; }

private:
    void cover();

    QWidget& host_;
    QPointer<QWidget> container_;
    WId embedded_ = 0;
    std::uint32_t cover_ = 0; // the X window over the view, and its parent
    std::uint32_t coverParent_ = 0;
};

} // namespace velmora
