// The updater's look on any desktop palette, its keyboard use, its fields and list, and running in
// the background where the desktop has no tray.
#include "common/tray_presence.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/link_label.h"
#include "kt_update/shell/load_image.h"
#include "kt_update/shell/tfinfomsg.h"
#include "kt_window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>
#include <cmath>

namespace {
const QString kStored = QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n");

// A desktop's dark palette (as Adwaita:dark gives it): light text on dark faces.
QPalette dark_palette()
{
    // The colours are, in order: window text, button, light, dark, mid, text, bright text, base
    // and window.
    QPalette dark(QColor(0xEE, 0xEE, 0xEC), QColor(0x35, 0x35, 0x35), QColor(0x50, 0x50, 0x50),
        QColor(0x20, 0x20, 0x20), QColor(0x2A, 0x2A, 0x2A), QColor(0xEE, 0xEE, 0xEC), Qt::white,
        QColor(0x2D, 0x2D, 0x2D), QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEC));
    return dark;
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(const QColor& c)
{
    // Undoes the sRGB curve of one channel, given from 0 to 1, before the weights are applied. The
    // weights add up to 1, so white has luminance 1 and black 0.
    const auto channel
        = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black on
    // white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int differing_pixels(const QImage& a, const QImage& b)
{
    // Images of different sizes cannot be compared point by point and count as differing in each
    // pixel of the first.
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// The window with its panel open, and the question box, as drawn.
QImage render_all(KtWindowFixture& fx)
{
    auto w = fx.create();
    w->show();
    w->fill_news_list(QStringLiteral("一|二|三|四|五|六"), QLatin1Char('|')); // with its scroll bar
    const QImage window = w->grab().toImage();
    w->LabelSet->clicked();
    w->RB_Proxy->click();
    w->Edt_ProxyIP->setText(QStringLiteral("10.0.0.1"));
    const QImage panel = w->grab().toImage();
    TFinfomsg box(QStringLiteral("信息提示"), QStringLiteral("系统提示：您是否确定放弃本次版本的升级..."));
    const QImage question = box.grab().toImage();
    // The three pictures are stacked: the plain window, the window with its panel, then the
    // question box. One comparison thus covers all of them.
    QImage all(window.width(), window.height() * 2 + question.height(), QImage::Format_RGB32);
    QPainter painter(&all);
    painter.drawImage(0, 0, window);
    painter.drawImage(0, window.height(), panel);
    painter.drawImage(0, window.height() * 2, question);
    return all;
}

void activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    // On failure this returns from the helper only; the case is marked as failed but continues.
    QVERIFY(QTest::qWaitForWindowActive(window));
}
} // namespace

class LookAndKeysTest : public QObject {
    Q_OBJECT
private slots:
    void a_dark_palette_draws_the_same_text();
    void focus_shows_and_keys_press();
    void news_list_scrolls_with_readable_text();
    void proxy_boxes_are_framed_and_apart();
    void background_run_without_a_tray_minimises();
    void pictures_are_sharp_at_scale_two();
};

void LookAndKeysTest::a_dark_palette_draws_the_same_text()
{
    // The palette belongs to the whole application, so it is kept here and put back before the
    // final check, which may leave the function early.
    const QPalette desktop = QApplication::palette();
    KtWindowFixture light;
    light.write_ini(kStored);
    const QImage onLight = render_all(light);
    QApplication::setPalette(dark_palette());
    // A second fixture with the same stored settings, so that the palette is the one thing that
    // differs between the two pictures.
    KtWindowFixture dark;
    dark.write_ini(kStored);
    const QImage onDark = render_all(dark);
    QApplication::setPalette(desktop);
    const int differing = differing_pixels(onLight, onDark);
    if (differing != 0) {
        // Kept outside the fixtures' folders, which vanish with the case, so that both pictures
        // can be looked at after a failure.
        onLight.save(QDir::temp().filePath(QStringLiteral("kt-light.png")));
        onDark.save(QDir::temp().filePath(QStringLiteral("kt-dark.png")));
    }
    QCOMPARE(differing, 0);
}

void LookAndKeysTest::focus_shows_and_keys_press()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    activate(w.get());
    QVERIFY(w->LabelSet->focusPolicy() & Qt::TabFocus);
    // The casts give both entries one type, which a braced list in a range-for needs.
    for (QWidget* control : { static_cast<QWidget*>(w->LabelSet), static_cast<QWidget*>(w->EB_Close) }) {
        w->Imagea->setFocus(); // nothing focusable: the focus leaves the control
        control->clearFocus();
        // Drawn without the focus and again with it: any difference counts as a visible sign of
        // focus, whatever its form.
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QVERIFY(control->hasFocus());
        QVERIFY2(differing_pixels(plain, control->grab().toImage()) > 0,
            qPrintable(control->objectName() + QStringLiteral(" shows no focus")));
    }
    // Tab reaches "系统设置"; Space on it opens the panel, Enter on a focused button presses it.
    w->EB_Close->setFocus(Qt::TabFocusReason);
    // At most twelve steps, so a tab order that misses the label ends in the failed comparison
    // below and not in an endless loop.
    for (int i = 0; i < 12 && QApplication::focusWidget() != w->LabelSet; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w->LabelSet);
    QTest::keyClick(w->LabelSet, Qt::Key_Space);
    QVERIFY(w->PsetProxy->isVisible());
    w->EHSpeedButton2->setFocus(Qt::TabFocusReason);
    // Key_Return is the main key and Key_Enter the one on the keypad. One is tried on the button
    // and the other on the label, so both have to work.
    QTest::keyClick(w->EHSpeedButton2, Qt::Key_Return);
    QVERIFY(w->PsetProxy->isHidden());
    QTest::keyClick(w->LabelSet, Qt::Key_Enter);
    QVERIFY(w->PsetProxy->isVisible());
}

void LookAndKeysTest::news_list_scrolls_with_readable_text()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    w->show();
    w->fill_news_list(QStringLiteral("一|二|三|四|五|六"), QLatin1Char('|'));
    // The list must be read-only but not disabled, since a disabled one could not be scrolled or
    // reached with Tab.
    QVERIFY(w->edtList->isEnabled());
    QVERIFY(w->edtList->isReadOnly());
    QVERIFY(w->edtList->focusPolicy() & Qt::TabFocus);
    QVERIFY(w->edtList->verticalScrollBar()->maximum() > 0); // items 4 to 6 can be scrolled into view
    // Makes sure the style has been applied, so that the palette read next has the colours really
    // in use.
    w->edtList->ensurePolished();
    const QPalette shown = w->edtList->palette();
    // 4.5 is the minimum contrast the accessibility guidelines ask for text of normal size.
    QVERIFY(contrast(shown.color(QPalette::Text), shown.color(QPalette::Base)) >= 4.5);
    // Checks a drawn pixel near the top edge as well, because the palette alone does not prove
    // which background is painted.
    QCOMPARE(w->edtList->grab().toImage().pixelColor(w->edtList->width() / 3, 2), QColor(0xF0, 0xF4, 0xFD));
}

void LookAndKeysTest::proxy_boxes_are_framed_and_apart()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    w->show();
    w->LabelSet->clicked();
    // right() is the last column inside the box. If it is 100, the next box must start at 106 or
    // later, which leaves at least five free columns.
    QVERIFY(w->Edt_ProxyIP->geometry().right() + 5 < w->Edt_ProxyPort->geometry().left());
    // The frames have to be visible whether or not the proxy is chosen.
    for (bool on : { false, true }) {
        w->RB_Proxy->setChecked(on);
        for (QLineEdit* edit : { w->Edt_ProxyIP, w->Edt_ProxyPort, w->Edt_ProxyUser, w->Edt_ProxyPWD }) {
            const QImage drawn = edit->grab().toImage();
            // Halfway down the first column lies the frame, and four columns from the right end
            // lies the inside of the empty box.
            const QColor edge = drawn.pixelColor(0, drawn.height() / 2);
            const QColor inside = drawn.pixelColor(drawn.width() - 4, drawn.height() / 2);
            QVERIFY2(contrast(edge, inside) > 1.5, "the box has a visible frame");
        }
    }
}

void LookAndKeysTest::background_run_without_a_tray_minimises()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    // Comes after the fixture, whose constructor forces a tray to be present.
    TrayPresence::instance().force(false);
    auto w = fx.create();
    w->show();
    w->EHSB_RunMin->show();
    w->EHSB_RunMin->click();
    QVERIFY(w->isVisible()); // on the task bar, where the run can be followed and stopped
    QVERIFY(w->isMinimized());
    // Minimising must not take the tray path, so both members are still unset after the click.
    QCOMPARE(w->Flag_Tb, 0);
    QVERIFY(!w->lpData);
    w->bring_forward();
    QVERIFY(!w->isMinimized());
    QVERIFY(w->isVisible());
    // The tray state is shared by the whole process, so it returns to the value the fixture sets.
    TrayPresence::instance().force(true);
}

void LookAndKeysTest::pictures_are_sharp_at_scale_two()
{
    for (const char* key : { "UP01", "UP02", "UP03", "UP04", "UP05", "UP06", "T01", "T02", "BACKGROUND",
             "DIALOG", "CLOSE", "STOP", "INFO" }) {
        const QPixmap one = picture(QString::fromLatin1(key), 1);
        const QPixmap two = picture(QString::fromLatin1(key), 2);
        QVERIFY2(!one.isNull(), key);
        // A picture of 100 x 40 pixels must come as 200 x 80 at scale two, with a ratio of 2.0. It
        // then takes up the same 100 x 40 in the layout, only with finer detail.
        QCOMPARE(two.size(), one.size() * 2);
        QCOMPARE(two.devicePixelRatio(), 2.0);
        QCOMPARE(two.deviceIndependentSize(), QSizeF(one.size()));
    }
}

QTEST_MAIN(LookAndKeysTest)
#include "test_look_and_keys.moc"
