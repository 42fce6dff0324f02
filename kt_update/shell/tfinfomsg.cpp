/*
 * Shows a small fixed-size question window and returns the user's choice as a number. The
 * constructor builds the controls and FormShow() fills them from vcaption and vinfo, once at
 * construction and again at each show. Each button ends the dialog with a number of its own, which
 * ask_user() hands to its caller.
 */
#include "kt_update/shell/tfinfomsg.h"

#include "common/accessible_roles.h"
#include "common/modal.h"
#include "kt_update/shell/drag_picture.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/load_image.h"
#include "kt_update/shell/window_shape.h"

#include <QLabel>

TFinfomsg::TFinfomsg(const QString& caption, const QString& info, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), vcaption(caption),
      vinfo(info)
{
    // Borderless, yet the task switcher names it: by its own title, not the program's.
    setWindowTitle(caption);
    setFixedSize(373, 165);
    use_window_font(this);
    use_fixed_colours(this);
    // Created first, so it lies beneath the labels and buttons that follow.
    img1 = new DragPicture(this);
    img1->setGeometry(1, 1, 372, 164);
    load_image(QStringLiteral("DIALOG"), img1);
    Lcaption = new QLabel(this);
    Lcaption->move(38, 10);
    Lcaption->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    Image1 = new QLabel(this);
    use_role(Image1, QAccessible::Graphic);
    Image1->setAccessibleName(QStringLiteral("提示图片"));
    Image1->setGeometry(12, 58, 41, 40);
    load_image(QStringLiteral("INFO"), Image1);
    Linfo = new QLabel(this);
    Linfo->move(57, 71);
    Linfo->setStyleSheet(QStringLiteral("color: #000000;"));
    Btn_Update = new FlatButton(QStringLiteral("确定"), this);
    Btn_Update->setGeometry(117, 127, 58, 20);
    EHSpeedButton1 = new FlatButton(QStringLiteral("取消"), this);
    EHSpeedButton1->setGeometry(186, 127, 58, 20);
    // Every question gives something up on "确定": a stray Enter must not.
    EHSpeedButton1->setFocus();
    connect(Btn_Update, &QPushButton::clicked, this, &TFinfomsg::Btn_UpdateClick);
    connect(EHSpeedButton1, &QPushButton::clicked, this, &TFinfomsg::EHSpeedButton1Click);
    FormShow();
}

void TFinfomsg::FormShow()
{
    // Leaves one pixel free on each side: 373 by 165 gives an outline of 371 by 163, starting at
    // 1,1.
    give_rounded_outline(this, QRect(1, 1, width() - 2, height() - 2));
    Lcaption->setText(vcaption);
    Lcaption->adjustSize();
    Linfo->setText(vinfo);
    Linfo->adjustSize();
    Lcaption->repaint();
    Linfo->repaint();
}

void TFinfomsg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFinfomsg::Btn_UpdateClick()
{
    // 6 here and 7 for the other button both differ from the 0 that QDialog gives on Escape, so a
    // caller that tests for 6 treats Escape as a no.
    done(6);
}

void TFinfomsg::EHSpeedButton1Click()
{
    done(7);
}

int ask_user(const QString& title, const QString& message)
{
    // Has no parent and lives on the stack, so the box is gone when the answer is returned.
    TFinfomsg Finfomsg(title, message);
    return modal::exec(Finfomsg);
}
