#pragma once
// The updater's only question box: borderless, rounded, always on top.
#include <QDialog>

class QLabel;
class DragPicture;
class FlatButton;

class TFinfomsg : public QDialog {
    Q_OBJECT
public:
    TFinfomsg(const QString& caption, const QString& info, QWidget* parent = nullptr);

    QString vcaption;
    QString vinfo;
    DragPicture* img1 = nullptr;
    QLabel* Lcaption = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Linfo = nullptr;
    FlatButton* Btn_Update = nullptr;
    FlatButton* EHSpeedButton1 = nullptr;

    void FormShow();
    void Btn_UpdateClick();
    void EHSpeedButton1Click();

protected:
    void showEvent(QShowEvent* event) override;
};

// 6 for "确定", 7 for "取消", another value when the dialog was closed another way.
int ask_user(const QString& title, const QString& message);
