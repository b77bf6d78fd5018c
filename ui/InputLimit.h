#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace velmora {

// What an edit of a single-line field leaves, given the text before and after it: the inserted
// part loses its line breaks (a trailing break goes, each other CR LF, CR or LF becomes a space)
// and as many of its whole characters as would take the field beyond limit characters. Characters
// are those the run gives a span each, so none is ever cut in half.
QString limitInput(const QString& before, const QString& after, int limit);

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
