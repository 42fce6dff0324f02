#pragma once
// Keeps a fixed-size window inside its screen's available area. On a low screen (a large scale on
// a laptop, under a panel) its page scrolls above the status bar, which stays in sight.
#include <QObject>
#include <QSize>

class QScrollArea;
class QWidget;

class ScreenFit : public QObject {
public:
    // The window's client area is page plus the status bar below; both sizes are fixed.
    ScreenFit(QWidget* window, QScrollArea* area, QSize page, int statusHeight);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QWidget* window_;
    QScrollArea* area_;
    QSize page_;
    int status_height_;
};
