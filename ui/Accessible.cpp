#include "Accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QWidget>

namespace velmora {

namespace {

// The window's own interface, as Qt's, but without the children that are hidden.
class ShownChildrenOnly : public QAccessibleWidget {
public:
    explicit ShownChildrenOnly(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(shown().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = shown();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children[index])
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr)
            return -1;
        return static_cast<int>(shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    // Qt's own choice of the children (no windows, no menus), less the hidden ones.
    QList<QWidget*> shown() const {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child != nullptr && !child->isWindow() && qobject_cast<QMenu*>(child) == nullptr &&
                !child->isHidden())
                children.append(child);
        }
        return children;
    }
};

constexpr const char* shownOnlyProperty = "velmoraShownChildrenOnly";

QAccessibleInterface* shownOnlyFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() ||
        !object->property(shownOnlyProperty).toBool())
        return nullptr;
    return new ShownChildrenOnly(static_cast<QWidget*>(object));
}

} // namespace

void exposeOnlyWhatShows(QWidget* window) {
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(shownOnlyFactory);
        return true;
    }();
    window->setProperty(shownOnlyProperty, true);
}

QString runAnnouncement(const QString& scheme, std::size_t characters) {
    if (characters == 0)
        return QStringLiteral("%1: nothing to tag, the clipboard is as it was.").arg(scheme);
    const QString counted = characters == 1 ? QStringLiteral("1 character")
                                            : QStringLiteral("%1 characters").arg(characters);
    return QStringLiteral("%1: %2 tagged and copied to the clipboard.").arg(scheme, counted);
}

} // namespace velmora
