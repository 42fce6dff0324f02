#pragma once
// The flat picture buttons of the updater's windows: one colour scheme, and a tag that the
// handlers read to tell the buttons apart or to learn the start button's mode.
#include <QPushButton>

class FlatButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
public:
    explicit FlatButton(const QString& caption, QWidget* parent = nullptr);
    int Tag = 0;
};
