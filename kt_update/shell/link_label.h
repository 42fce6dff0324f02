#pragma once
// A label that acts as a link: hand cursor, a click signal and a tag like the buttons. It takes the
// keyboard focus by Tab, and Space or Enter click it.
#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);
    int Tag = 0;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
