// A rich-text editor as a user's other program: a QTextEdit pastes the X11 clipboard and
// prints what it got, one line per run of text in one colour: "#rrggbb<TAB>text".
#include <QApplication>
#include <QTextBlock>
#include <QTextEdit>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTextEdit edit;
    edit.paste();
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QByteArray line = fragment.charFormat().foreground().color().name().toUtf8() +
                                    '\t' + fragment.text().toUtf8() + '\n';
            std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        }
    return 0;
}
