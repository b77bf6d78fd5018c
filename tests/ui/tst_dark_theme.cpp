// Under a dark desktop palette (qt6ct's "darker", as KDE and GNOME dark themes reach Qt
// programs), everything drawn on the backgrounds that the window fixes stays readable: the
// contrast on screen of the typed text, its selection, the Tag caption and the information
// window's lines, enabled and disabled.
#include "Unit1.h"
#include "Unit3.h"
#include "window_test_support.h"

#include <QScreen>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace velmora;
using velmora::testing::movePointer;
using velmora::testing::TempCwd;
using velmora::testing::whenModal;
using velmora::testing::xdotool;

namespace {

double luminance(const QColor& c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The screen inside rect of widget: its commonest colour is the background, and the ink of the
// text is what the most distinct tenth of the other pixels reach, so that a lone text cursor
// does not count as the text.
struct Seen {
    QColor background, ink;
    double ratio = 0;
    QString describe() const {
        return QStringLiteral("%1 on %2: %3")
            .arg(ink.name(), background.name())
            .arg(ratio, 0, 'f', 2);
    }
};

Seen look(QWidget* widget, const QRect& rect) {
    QTest::qWait(300);
    const QPoint corner = widget->mapToGlobal(rect.topLeft());
    const QImage image = widget->screen()
                             ->grabWindow(0, corner.x(), corner.y(), rect.width(), rect.height())
                             .toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    Seen seen;
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            most = n;
            seen.background = QColor(rgb);
        }
    std::vector<std::pair<double, QRgb>> others; // contrast, colour: one entry a pixel
    for (const auto& [rgb, n] : counts)
        if (QColor(rgb) != seen.background)
            others.insert(others.end(), n, {contrast(QColor(rgb), seen.background), rgb});
    std::sort(others.begin(), others.end(), std::greater<>());
    if (!others.empty()) {
        const auto& [ratio, rgb] = others[others.size() / 10];
        seen.ratio = ratio;
        seen.ink = QColor(rgb);
    }
    return seen;
}

// The middle rows of a field's text, inside its border.
QRect textBand(QWidget* edit, int textWidth) {
    return QRect(3, edit->height() / 2 - 2, std::min(textWidth, edit->width() - 6), 5);
}

} // namespace

class TestDarkTheme : public QObject {
    Q_OBJECT

private slots:
    void themeIsDark();
    void everythingOnFixedBackgroundsIsReadable();
};

void TestDarkTheme::themeIsDark() {
    // Otherwise the other test would prove nothing.
    const QPalette palette = QGuiApplication::palette();
    QVERIFY2(luminance(palette.color(QPalette::Window)) < 0.1 &&
                 luminance(palette.color(QPalette::Text)) > 0.8,
             qPrintable(palette.color(QPalette::Window).name()));
}

void TestDarkTheme::everythingOnFixedBackgroundsIsReadable() {
    TempCwd cwd;
    TForm1 form;
    new TForm3(&form);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(movePointer({1000, 760}));
    QVERIFY(xdotool({"type", "Velmora quick brown fox"}));
    QTRY_COMPARE(form.Edit1->text(), QStringLiteral("Velmora quick brown fox"));
    const int textWidth = form.Edit1->fontMetrics().horizontalAdvance(form.Edit1->text());
    const QRect caption(form.SpeedButton3->width() / 2 - 20, 4, 40,
                        form.SpeedButton3->height() - 8);

    QStringList seen, low;
    const auto check = [&](const QString& what, QWidget* widget, const QRect& rect) {
        const Seen s = look(widget, rect);
        seen << what + " " + s.describe();
        if (s.ratio < 4.5)
            low << seen.last();
    };
    check("field", form.Edit1, textBand(form.Edit1, textWidth));
    check("Tag", form.SpeedButton3, caption);
    QVERIFY(xdotool({"key", "ctrl+a"}));
    check("selection", form.Edit1, textBand(form.Edit1, textWidth));
    QVERIFY(xdotool({"key", "End"}));

    bool inspected = false, exposed = false;
    whenModal([&](QWidget* modal) {
        inspected = true;
        modal->move(560, 420); // clear of the main window
        exposed = QTest::qWaitForWindowExposed(modal);
        for (int tries = 0; tries < 50 && modal->pos() != QPoint(560, 420); ++tries)
            QTest::qWait(100);
        QTest::qWait(500);
        check("information window", Form3->Memo1, Form3->Memo1->rect().adjusted(2, 2, -2, -2));
        modal->close();
    });
    form.WhatisVelmora1->trigger();
    QVERIFY(inspected && exposed);
    // As a toolkit draws a window it has disabled.
    form.setEnabled(false);
    check("disabled field", form.Edit1, textBand(form.Edit1, textWidth));
    check("disabled Tag", form.SpeedButton3, caption);
    qInfo("%s", qPrintable(seen.join("; ")));
    QVERIFY2(low.isEmpty(), qPrintable(low.join("; ")));
}

QTEST_MAIN(TestDarkTheme)
#include "tst_dark_theme.moc"
