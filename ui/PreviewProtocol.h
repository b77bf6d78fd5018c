#pragma once

// The line protocol between the window and its preview helper, velmora-preview; both ends
// include this. One message a line, a verb and its argument:
//   window to helper: navigate <encoded url>
//   helper to window: ready
//                     window <native window id>   (with --embeddable)
//                     loaded ok <encoded url>
//                     loaded failed <encoded url>
//                     key <Qt key> <modifiers> <text, UTF-8 in hex>   (without --embeddable)
// The helper quits at the end of its input.

#include <QByteArray>
#include <QByteArrayView>

namespace velmora::preview {

inline constexpr QByteArrayView navigateVerb = "navigate";
inline constexpr QByteArrayView readyVerb = "ready";
inline constexpr QByteArrayView windowVerb = "window";
inline constexpr QByteArrayView loadedOkVerb = "loaded ok";
inline constexpr QByteArrayView loadedFailedVerb = "loaded failed";
inline constexpr QByteArrayView keyVerb = "key";

// A line without its LF.
inline QByteArray message(QByteArrayView verb, QByteArrayView argument = {}) {
    QByteArray line = verb.toByteArray();
    if (!argument.isEmpty())
        line.append(' ').append(argument);
    return line;
}

// The argument when line carries verb, and false when it carries another.
inline bool parse(QByteArrayView line, QByteArrayView verb, QByteArray& argument) {
    if (line == verb) {
        argument.clear();
        return true;
    }
    if (!line.startsWith(verb) || line.size() <= verb.size() || line[verb.size()] != ' ')
        return false;
    argument = line.sliced(verb.size() + 1).toByteArray();
    return true;
}

} // namespace velmora::preview
