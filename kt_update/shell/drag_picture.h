#pragma once
// Background picture of a borderless window: a press on it moves the window, as a press on a
// caption bar would.
#include <QLabel>

class DragPicture : public QLabel {
    Q_OBJECT
public:
    explicit DragPicture(QWidget* parent = nullptr);

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_grab;
    bool m_manualMove = false;
};
