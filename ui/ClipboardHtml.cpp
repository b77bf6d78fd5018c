#include "ClipboardHtml.h"

namespace velmora {

QString richTextFragment(const QString& tagged) {
    static const QString open = QStringLiteral("<font color=");
    static const QString close = QStringLiteral("</font>");
    constexpr qsizetype codeEnd = 12 + 6; // open and six hex digits, then '>'
    QString html =
        QStringLiteral("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">");
    html.reserve(html.size() + tagged.size() * 2);
    qsizetype at = 0;
    while (at < tagged.size()) {
        const qsizetype end = tagged.indexOf(close, at + codeEnd + 1);
        if (!tagged.mid(at, open.size()).startsWith(open) || tagged.size() <= at + codeEnd ||
            tagged[at + codeEnd] != '>' || end < 0) {
            html += tagged.mid(at).toHtmlEscaped();
            break;
        }
        html += QStringLiteral("<font color=\"#%1\">%2</font>")
                    .arg(tagged.mid(at + open.size(), 6),
                         tagged.mid(at + codeEnd + 1, end - at - codeEnd - 1).toHtmlEscaped());
        at = end + close.size();
    }
    return html;
}

} // namespace velmora
