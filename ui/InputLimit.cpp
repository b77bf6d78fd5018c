#include "InputLimit.h"

#include "tagging/characters.h"

#include <QLineEdit>
#include <algorithm>
#include <vector>

namespace velmora {

namespace {

bool fits(const QString& text, int limit, int maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    return utf8.size() <= maxBytes &&
           countCharacters(
               std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))) <=
               static_cast<std::size_t>(limit);
}

bool isBreak(QChar c) {
    return c == '\r' || c == '\n';
}

QString withoutBreaks(QString text) {
    while (!text.isEmpty() && isBreak(text.back()))
        text.chop(1);
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace('\r', ' ')
        .replace('\n', ' ');
}

} // namespace

QString limitInput(const QString& before, const QString& after, int limit, int maxBytes) {
    const bool breaks = std::any_of(after.begin(), after.end(), isBreak);
    if (!breaks && after.size() <= limit && after.size() * 3 <= maxBytes)
        return after; // never more characters than UTF-16 units, nor bytes than three each
    // The edit replaced before[p, size - s) with after[p, size - s); neither end splits a pair.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype p = 0;
    while (p < shorter && before[p] == after[p])
        ++p;
    qsizetype s = 0;
    while (s < shorter - p && before[before.size() - 1 - s] == after[after.size() - 1 - s])
        ++s;
    if (p > 0 && after[p - 1].isHighSurrogate())
        --p;
    if (s > 0 && after[after.size() - s].isLowSurrogate())
        --s;
    const QString head = after.left(p);
    const QString tail = after.right(s);
    QString inserted = after.mid(p, after.size() - p - s);
    if (breaks)
        inserted = withoutBreaks(inserted);
    if (fits(head + inserted + tail, limit, maxBytes))
        return head + inserted + tail;

    // Keep the longest run of the inserted characters that fits.
    const QByteArray utf8 = inserted.toUtf8();
    std::vector<qsizetype> ends{0}; // in UTF-16 units of inserted
    qsizetype at = 0;
    forEachCharacter(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                     [&](std::string_view c) {
                         at += QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size())).size();
                         ends.push_back(at);
                     });
    std::size_t low = 0, high = ends.size() - 1; // ends[low] fits, ends[high + 1] does not
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (fits(head + inserted.left(ends[mid]) + tail, limit, maxBytes))
            low = mid;
        else
            high = mid - 1;
    }
    return head + inserted.left(ends[low]) + tail;
}

InputLimit::InputLimit(QLineEdit* edit, int limit) : QValidator(edit), limit_(limit) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
}

QValidator::State InputLimit::validate(QString& input, int& pos) const {
    const QString limited = limitInput(accepted_, input, limit_);
    if (limited != input) {
        // What followed the caret is kept, so the caret stays before it.
        const qsizetype after = input.size() - pos;
        pos = static_cast<int>(std::clamp<qsizetype>(limited.size() - after, 0, limited.size()));
        input = limited;
    }
    return Acceptable;
}

} // namespace velmora
