#include "Application.h"

#include "tagging/page_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

QString applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    if (const qsizetype dot = name.indexOf('.'); dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationTitle() {
    return applicationTitle(QCoreApplication::applicationFilePath());
}

void ShowException(const std::exception& error, QWidget* parent) {
    const auto* runError = dynamic_cast<const RunError*>(&error);
    const QString message = QString::fromStdString(
        runError ? runError->displayMessage() : RunError(error.what()).displayMessage());
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok, parent);
    box.setObjectName("errorBox");
    box.exec();
}

void runHandler(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error, parent);
    }
}

void ShowMessage(const QString& text, QWidget* parent) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), shown, QMessageBox::NoButton, parent);
    box.setObjectName("messageBox");
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace velmora
