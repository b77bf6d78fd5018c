// A bare Qt Widgets tool window of the main window's size, to compare start-up against.
#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window.setWindowTitle(QStringLiteral("Bare Window"));
    window.setFixedSize(257, 86);
    window.move(292, 135);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(0, 0, 257, 19);
    auto* button = new QToolButton(&window);
    button->setText(QStringLiteral("Tag"));
    button->setGeometry(0, 59, 257, 25);
    window.show();
    return app.exec();
}
