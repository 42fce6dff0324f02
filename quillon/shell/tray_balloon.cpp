#include "quillon/shell/tray_balloon.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// A scanned text is long at most a few lines wide; the notice stays a notice.
constexpr int kMaxWidth = 360;
} // namespace

TrayBalloon::TrayBalloon(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_title(new QLabel(this))
    , m_text(new QLabel(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    // Scanned text is shown as it is, never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setMaximumWidth(kMaxWidth);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    m_hide.setSingleShot(true);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
}

void TrayBalloon::showNotice(const QString& title, const QString& text, const QRect& anchor, int timeoutMs)
{
    m_title->setText(title);
    m_text->setText(text);
    adjustSize();
    // Beside the icon, inside the screen that holds it: above a bottom panel, below a top one.
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect room = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), size());
    QPoint at(anchor.right() - width(), anchor.top() - height());
    if (at.y() < room.top())
        at.setY(anchor.bottom());
    at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
    at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() - height())));
    move(at);
    show();
    raise();
    m_hide.start(timeoutMs);
}

QString TrayBalloon::title() const
{
    return m_title->text();
}

QString TrayBalloon::text() const
{
    return m_text->text();
}

void TrayBalloon::mousePressEvent(QMouseEvent*)
{
    m_hide.stop();
    hide();
}
