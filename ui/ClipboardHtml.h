#pragma once

#include <QString>

namespace velmora {

// The clipboard's text/html for rich-text editors, from the tagged text: the same spans with
// quoted "#rrggbb" colours and each character escaped, after the UTF-8 declaration that
// browsers put on X11 clipboards. Anything that is not a colour span passes through escaped.
QString richTextFragment(const QString& tagged);

} // namespace velmora
