#pragma once

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

namespace velmora {

// A read-only multi-line text whose Text() joins its lines with CR LF.
class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent);
    QString Text() const;
    void setText(const QString& firstLine);
    void addLine(const QString& line);
};

// "What is Velmora": the information window, created hidden at start-up.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    TMemo* Memo1;

    void FormCreate(QObject* sender);
    // Shows the window modally and returns once it is closed.
    void ShowModal();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QEventLoop* modalLoop_ = nullptr; // the showing in progress, if any
};

// The program's one information window; set by its creation.
extern TForm3* Form3;

} // namespace velmora
