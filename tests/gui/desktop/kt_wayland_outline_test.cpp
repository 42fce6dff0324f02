// Under a Wayland compositor (weston, headless, software renderer) with Qt's Wayland plugin: the
// updater's borderless windows keep their rounded outline as the compositor draws them. Past the
// outline the screen shows what lies behind the window; within it, the window as drawn.
#include "caught_warnings.h"
#include "kt_update/shell/tfinfomsg.h"
#include "tests/gui/kt_update_shell/kt_window_fixture.h"
#include "weston_session.h"

#include <QPainterPath>

namespace {
QRegion rounded(const QRect& outline)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(outline), 2.0, 2.0);
    return QRegion(path.toFillPolygon().toPolygon());
}

// Pixels of the window's place on the screen that differ from the expected picture, counted
// within the outline (expected: the window as drawn) or past it (expected: the screen without it).
int differing(const QImage& screen, const QImage& expected, const QPoint& at, const QRegion& shape, bool inside)
{
    int count = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (shape.contains(QPoint(x, y)) == inside)
                count += screen.pixel(at + QPoint(x, y)) != expected.pixel(x, y);
    return count;
}

void check_outline(const WestonSession& weston, QWidget& window, const QRect& outline)
{
    CaughtWarnings warnings;
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(weston.windowOf(window.windowTitle()).has_value(), 10000);
    const QRect view = *weston.windowOf(window.windowTitle());
    QCOMPARE(view.size(), window.size());
    const QRegion shape = rounded(outline);
    QImage drawn;
    QImage shown;
    // The first frames may still be on their way to the screen, and the window's status line may
    // change meanwhile: the screen is compared with the window as drawn at the same time.
    QTRY_VERIFY_WITH_TIMEOUT((drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32),
                                 shown = weston.screenshot(),
                                 differing(shown, drawn, view.topLeft(), shape, true) == 0),
        10000);
    window.hide();
    // What lies behind, once the window is gone from the screen too, not only from the scene.
    const int area = shape.boundingRect().width() * shape.boundingRect().height();
    QImage behind;
    QTRY_VERIFY_WITH_TIMEOUT((behind = weston.screenshot().copy(view),
                                 differing(behind, drawn, QPoint(), shape, true) > area / 2),
        10000);
    const int past = differing(shown, behind, view.topLeft(), shape, false);
    if (past != 0)
        shown.copy(view).save(QDir::temp().filePath(QStringLiteral("kt-wayland-outline.png")));
    QCOMPARE(past, 0);
    QVERIFY2(warnings.none(), qPrintable(warnings.text()));
}
} // namespace

class KtWaylandOutlineTest : public QObject {
    Q_OBJECT
public:
    explicit KtWaylandOutlineTest(WestonSession& weston) : m_weston(weston) { }

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland")); }

    void main_window_is_rounded_with_nothing_past_it()
    {
        KtWindowFixture fx;
        fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
        auto w = fx.create();
        check_outline(m_weston, *w, QRect(1, 1, w->width() - 3, w->height() - 3));
    }

    void question_box_is_rounded_with_nothing_past_it()
    {
        TFinfomsg box(QStringLiteral("信息提示"), QStringLiteral("系统提示：您是否确定放弃本次版本的升级..."));
        check_outline(m_weston, box, QRect(1, 1, box.width() - 2, box.height() - 2));
    }

private:
    WestonSession& m_weston;
};

int main(int argc, char** argv)
{
    return exec_under_weston<KtWaylandOutlineTest>(argc, argv);
}

#include "kt_wayland_outline_test.moc"
