#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>

namespace velmora {

// Qt takes plugins and a qt.conf from the program's own directory, which may be one that others
// can write (a copy unpacked in /tmp). Both programs carry a qt.conf resource naming Qt's
// installed paths, which Qt reads before any file; and plugins are looked for in Qt's installed
// plugin directory alone. Call it before the application object exists, for the plugins its
// constructor loads, and again after: the constructor adds the program's directory back.
inline void useInstalledQtOnly() {
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}

} // namespace velmora
