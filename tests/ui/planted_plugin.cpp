// An image-format plugin of a key no installed plugin has, planted beside a copy of the program:
// Qt loads every image plugin it finds at start-up, so it shows whether the program's directory
// is searched.
#include <QImageIOPlugin>

class PlantedPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "planted_plugin.json")
public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray& = {}) const override { return nullptr; }
};

#include "planted_plugin.moc"
