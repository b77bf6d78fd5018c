#include "Unit3.h"

#include "Application.h"
#include "Colours.h"

#include <QCloseEvent>
#include <QTextBlock>

namespace velmora {

TForm3* Form3 = nullptr;

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QString TMemo::Text() const {
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines.join(QStringLiteral("\r\n"));
}

void TMemo::setText(const QString& firstLine) {
    setPlainText(firstLine);
}

void TMemo::addLine(const QString& line) {
    appendPlainText(line);
}

TForm3::TForm3(QWidget* parent) : QWidget(parent) {
    // A window of its own, of fixed size, neither minimisable nor maximisable. A dialog to the
    // window system: Qt names its transient parent before the first map, so the window manager
    // stacks it above the main window from the start (xfwm4 does not restack for a later hint).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("What is Velmora"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    Memo1 = new TMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 265, 217);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    move(283, 185);
    setFixedSize(283, 235);
    Form3 = this;
    FormCreate(this);
}

TForm3::~TForm3() {
    if (Form3 == this)
        Form3 = nullptr;
}

void TForm3::FormCreate(QObject*) {
    const QColor colour(220, 225, 255);
    setFixedColours(this, colour); // Memo1 takes it too
    setAutoFillBackground(true);

    Memo1->setText(QStringLiteral("Velmora, made by the Quillfen developers"));
    for (const char* line :
         {"March 1, 2003. Ver 1.2", "Update and support: https://velmora.example.org/",
          "This program generates html effects for any text entered.",
          "The source text must be no longer than 255 symbols",
          "You may use it for your chat speech decoration",
          "How to use:", "1)Put source text into the upper text field",
          "2)Choose an option from \"Tag\" menu", "3)Copy the tagged text from the second field"})
        Memo1->addLine(QString::fromUtf8(line));
}

void TForm3::ShowModal() {
    setWindowModality(Qt::ApplicationModal);
    keepAbove(this, parentWidget());
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec();
    modalLoop_ = nullptr;
    setWindowModality(Qt::NonModal);
}

void TForm3::closeEvent(QCloseEvent* event) {
    // Closing only ends the showing; the window and its text stay for the next one.
    event->accept();
    if (modalLoop_ != nullptr)
        modalLoop_->quit();
}

} // namespace velmora
