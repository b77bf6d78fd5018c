#pragma once

// The line protocol between the window and its preview helper, velmora-preview; both ends
// include this. One message a line, a verb and its argument:
//   window to helper: page <encoded url> <base64 bytes>   (shows bytes, url their base)
//                     pointer press|move|release <x> <y>   (the left button, in view pixels)
//                     pointer wheel <x> <y> <dx> <dy>      (angle deltas, eighths of a degree)
//                     clipboard <base64 text> <base64 html>   (puts both flavours on the
//                                       clipboard: the helper's window had the key that ran)
//   helper to window: ready
//                     window <native window id>   (with --embeddable)
//                     loaded ok <encoded url>
//                     loaded failed <encoded url>
//                     key <Qt key> <modifiers> <text, UTF-8 in hex>   (without --embeddable)
// The helper quits at the end of its input.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace velmora::preview {

inline constexpr QByteArrayView pointerVerb = "pointer";
inline constexpr QByteArrayView pageVerb = "page";
inline constexpr QByteArrayView readyVerb = "ready";
inline constexpr QByteArrayView windowVerb = "window";
inline constexpr QByteArrayView loadedOkVerb = "loaded ok";
inline constexpr QByteArrayView loadedFailedVerb = "loaded failed";
inline constexpr QByteArrayView keyVerb = "key";
inline constexpr QByteArrayView clipboardVerb = "clipboard";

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

// The page message's argument: the page's own URL, the base of what it refers to, and its bytes.
inline QByteArray pageArgument(QByteArrayView encodedUrl, QByteArrayView bytes) {
    return encodedUrl.toByteArray() + ' ' + bytes.toByteArray().toBase64();
}

inline bool parsePage(QByteArrayView argument, QByteArray& encodedUrl, QByteArray& bytes) {
    const qsizetype space = argument.indexOf(' ');
    if (space <= 0)
        return false;
    encodedUrl = argument.first(space).toByteArray();
    auto decoded = QByteArray::fromBase64Encoding(argument.sliced(space + 1).toByteArray(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    bytes = std::move(*decoded);
    return true;
}

// The clipboard message's argument: plain text and html, UTF-8.
inline QByteArray clipboardArgument(QByteArrayView text, QByteArrayView html) {
    return text.toByteArray().toBase64() + ' ' + html.toByteArray().toBase64();
}

inline bool parseClipboard(QByteArrayView argument, QByteArray& text, QByteArray& html) {
    const QList<QByteArray> parts = argument.toByteArray().split(' ');
    if (parts.size() != 2)
        return false;
    auto plain = QByteArray::fromBase64Encoding(parts[0], QByteArray::AbortOnBase64DecodingErrors);
    auto rich = QByteArray::fromBase64Encoding(parts[1], QByteArray::AbortOnBase64DecodingErrors);
    if (!plain || !rich)
        return false;
    text = std::move(*plain);
    html = std::move(*rich);
    return true;
}

} // namespace velmora::preview
