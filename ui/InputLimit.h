#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace velmora {

// The field's bound in UTF-8 bytes beside its 255 characters: room for 255 emoji sequences of
// 32 bytes, while one "character" of a hundred thousand combining marks, which takes the text
// layout seconds, cannot get in.
inline constexpr int maxInputBytes = 8192;

// What an edit of a single-line field leaves, given the text before and after it: the inserted
// part loses its line breaks (a trailing break goes, each other CR LF, CR or LF becomes a space)
// and as many of its whole characters as would take the field beyond limit characters or
// maxBytes UTF-8 bytes. Characters are those the run gives a span each, so none is ever cut in
// half.
QString limitInput(const QString& before, const QString& after, int limit,
                   int maxBytes = maxInputBytes);

// Keeps a line edit at limitInput() of every change, typed, pasted, dropped or set.
class InputLimit : public QValidator {
public:
    InputLimit(QLineEdit* edit, int limit);
    State validate(QString& input, int& pos) const override;

private:
    QString accepted_; // the text before the change being validated
    int limit_;
};

} // namespace velmora
