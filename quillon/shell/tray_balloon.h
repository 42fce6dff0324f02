#pragma once
// A notice beside a tray icon that sits in a window of its own (an XEmbed tray). One widget, made
// once and shown again for every notice: Qt's balloon makes and destroys a top-level window per
// notice, and the heap grew with each of them.
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

class TrayBalloon : public QWidget {
    Q_OBJECT
public:
    explicit TrayBalloon(QWidget* parent = nullptr);

    // Shows the title and the text next to the anchor (the tray icon's place on the screen) for
    // timeoutMs, replacing a notice still shown; a click hides it.
    void showNotice(const QString& title, const QString& text, const QRect& anchor, int timeoutMs);
    QString title() const;
    QString text() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QTimer m_hide;
};
