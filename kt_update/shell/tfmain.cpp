/*
 * Runs the updater's main window, from reading the settings to showing a download's progress. The
 * constructor builds the controls and then lets FormCreate() choose the start: an error state, a
 * check that begins once the window shows, the saved update information, or the end of the
 * program. The start and close buttons act through member pointers that can be exchanged, and
 * Btn_Update->Tag tells the close handler which state holds. Status messages wait in an event
 * loop, so other handlers may run in the middle of a method that reports one.
 */
#include "kt_update/shell/tfmain.h"

#include "common/accessible_roles.h"
#include "common/bring_forward.h"
#include "common/fitted_text.h"
#include "common/program_folder.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/shell/delay_ms.h"
#include "kt_update/shell/drag_picture.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/link_label.h"
#include "kt_update/shell/load_image.h"
#include "kt_update/shell/status_phrases.h"
#include "kt_update/shell/tfinfomsg.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/window_shape.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>

namespace {
const QString kTitle = QStringLiteral("自动升级程序");

// Texts from the service and set.ini are shown as they are, never as markup.
QLabel* plain_label(QWidget* parent, const QString& text = QString())
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* make_label(QWidget* parent, const QString& text, int left, int top)
{
    auto* label = plain_label(parent, text);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The progress bar takes the low 32 bits of the 64-bit byte counts.
int low_32_bits(qint64 count)
{
    // Counts up to 2147483647 pass unchanged; 4294967301, which is 5 above 2 to the power of 32,
    // gives 5.
    return static_cast<qint32>(static_cast<quint32>(count));
}
} // namespace

TFMain::TFMain(const QString& updateParam, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , update_param(updateParam)
{
    use_class_role(this, QAccessible::Window);
    setWindowTitle(kTitle);
    setFixedSize(478, 372);
    use_window_font(this);
    use_fixed_colours(this);
    // move() sets the top left corner, so half the window is taken off the screen's centre. With
    // 1920 by 1040 available at 0,0 the centre is 959,519; less 238,185 the window goes to
    // 721,334.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Has to come before FormCreate(), which already writes to the labels, the list and the start
    // button.
    build_controls();
    FormCreate(this);
}

TFMain::~TFMain()
{
    FormDestroy(this);
}

void TFMain::build_controls()
{
    // Created first, so the picture lies beneath the controls made after it and receives the
    // presses that miss them.
    img1 = new DragPicture(this);
    img1->setGeometry(0, 0, 478, 372);
    load_image(QStringLiteral("BACKGROUND"), img1);
    connect(img1, &DragPicture::pressed, this, [this] { img1MouseDown(img1); });

    LabelSet = new LinkLabel(QStringLiteral("系统设置"), this);
    LabelSet->move(367, 9);
    LabelSet->Tag = 1;
    // A dashed outline shows the keyboard focus; the same room is kept free without it.
    LabelSet->setStyleSheet(QStringLiteral("QLabel { color: #FFFFFF; text-decoration: underline;"
                                           " border: 1px solid transparent; }"
                                           "QLabel:focus { border: 1px dashed #FFFFFF; }"));
    LabelSet->adjustSize();
    connect(LabelSet, &LinkLabel::clicked, this,
        [this] { guarded(LabelSet, [this] { LabelSetClick(LabelSet); }); });

    EB_Close = new FlatButton(QString(), this);
    EB_Close->setGeometry(435, 5, 35, 21);
    EB_Close->setIcon(picture(QStringLiteral("CLOSE")));
    EB_Close->setAccessibleName(QStringLiteral("关闭"));
    // EB_Close_OnClick is read at the moment of the click, so assigning another method to it
    // changes what the button does without a new connection.
    connect(EB_Close, &QPushButton::clicked, this, [this] { perform(EB_Close_OnClick, EB_Close); });

    Imagea = new QLabel(this);
    use_role(Imagea, QAccessible::Graphic);
    Imagea->setAccessibleName(QStringLiteral("升级图片"));
    Imagea->setGeometry(32, 88, 48, 48);

    Linfo = make_label(this, QStringLiteral("请您及时更新到最新版本！"), 109, 89);
    use_window_font(Linfo, 16, true);
    Linfo->adjustSize();
    Label11 = make_label(this, QStringLiteral("最新版本："), 114, 126);
    LabelMax = plain_label(this, QStringLiteral("未检测"));
    LabelMax->setGeometry(194, 126, 225, 13);
    Label11->setBuddy(LabelMax);
    Label10 = make_label(this, QStringLiteral("当前版本："), 114, 153);
    LabelCurrent = plain_label(this, QStringLiteral("未检测"));
    LabelCurrent->setGeometry(194, 153, 225, 13);
    Label10->setBuddy(LabelCurrent);

    edtList = new QPlainTextEdit(this);
    edtList->setGeometry(97, 176, 300, 93);
    edtList->setFrameStyle(QFrame::NoFrame);
    // Read-only, not disabled: the list scrolls and its text keeps full contrast.
    edtList->setReadOnly(true);
    edtList->setAccessibleName(QStringLiteral("更新内容"));
    // Colours by palette, not style sheet: a style sheet would give its scroll bar the desktop's.
    QPalette listColours = edtList->palette();
    listColours.setColor(QPalette::Base, QColor(0xF0, 0xF4, 0xFD));
    listColours.setColor(QPalette::Text, Qt::black);
    edtList->setPalette(listColours);

    Btn_Update = new FlatButton(QStringLiteral("开始升级"), this);
    Btn_Update->setGeometry(176, 275, 122, 30);
    Btn_Update->setEnabled(false);
    connect(Btn_Update, &QPushButton::clicked, this, [this] { perform(Btn_Update_OnClick, Btn_Update); });

    // Occupies the same rectangle as Btn_Update and is stacked above it, so while it shows, the
    // start button cannot be clicked.
    EHSB_RunMin = new FlatButton(QStringLiteral("后台运行"), this);
    EHSB_RunMin->setGeometry(176, 275, 122, 30);
    EHSB_RunMin->hide();
    connect(EHSB_RunMin, &QPushButton::clicked, this,
        [this] { guarded(EHSB_RunMin, [this] { min_ico(EHSB_RunMin); }); });

    up_Img = new QLabel(this);
    use_role(up_Img, QAccessible::Graphic);
    up_Img->setAccessibleName(QStringLiteral("状态图片"));
    up_Img->setGeometry(35, 311, 16, 16);

    Label1 = make_label(this, QString(), 59, 315);
    Label1->setAutoFillBackground(true);
    Label1->setStyleSheet(QStringLiteral("background: #F0F4FD;"));
    // Up to the stop button's right edge: a longer message is cut there, whole in its tooltip.
    Label1->resize(444 - 59, Label1->height());

    PB_down = new QProgressBar(this);
    PB_down->setGeometry(32, 330, 377, 17);
    PB_down->setTextVisible(false);
    PB_down->setAccessibleName(QStringLiteral("下载进度"));
    PB_down->hide();

    EHSB_stop = new FlatButton(QString(), this);
    // Begins where the progress bar ends, 32 + 377 = 409. Its right edge, 409 + 35 = 444, is the
    // one the width of Label1 is reckoned from, so the three have to be moved together.
    EHSB_stop->setGeometry(409, 329, 35, 19);
    EHSB_stop->setIcon(picture(QStringLiteral("STOP")));
    EHSB_stop->setToolTip(QStringLiteral("中止下载"));
    EHSB_stop->setAccessibleName(EHSB_stop->toolTip());
    EHSB_stop->hide();
    connect(EHSB_stop, &QPushButton::clicked, this,
        [this] { guarded(EHSB_stop, [this] { EHSB_stopClick(EHSB_stop); }); });

    build_proxy_panel();
}

// Stops an exception at the handler itself, before it can pass through Qt's signal code, and logs
// it. The handler is not resumed, so whatever it had changed up to the throw stays changed.
void TFMain::guarded(QObject* sender, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        AppEventsException(sender, QString::fromUtf8(error.what()));
    } catch (...) {
        AppEventsException(sender, QStringLiteral("unknown error"));
    }
}

// The pointer is passed by value: a handler that assigns a new action to its own button affects
// the next click, not the running one.
void TFMain::perform(ClickAction action, QObject* sender)
{
    guarded(sender, [this, action, sender] { (this->*action)(sender); });
}

// Sets the starting state and picks one of four ways on. Three of them keep the window and end in
// monitor_switch(1); the last ends the program and returns before it.
void TFMain::FormCreate(QObject*)
{
    pubinfo = new tpubinfo;
    isinitshow = true;
    Flag_Tb = 0;
    user_isstop = false;
    monitor_started = false;
    give_rounded_outline(this, QRect(1, 1, width() - 3, height() - 3));
    edtList->clear();

    // Needs pubinfo, created above, for the paths and settings it fills in.
    const bool loaded = load_settings();
    if (!loaded) {
        bring_window_forward(this);
        show_status(QStringLiteral("环境配置检测错误，升级失败..."), Qt::red);
        // The start button is turned into an exit button: action, tag and caption change together,
        // since the close handler goes by the tag and the user by the caption.
        Btn_Update_OnClick = &TFMain::EB_up_error;
        Btn_Update->Tag = 9;
        Btn_Update->setText(QStringLiteral("退出升级"));
    } else if (pubinfo->Softup_type == 8) {
        // Nothing is checked yet; FormShow() starts the check for type 8 after the window has been
        // shown.
        bring_window_forward(this);
    } else if (pubinfo->DOWN_SJ_zt == 1 && pubinfo->UP_softver.trimmed() != pubinfo->DOWN_SJ_gxbb.trimmed()) {
        // The versions are compared as trimmed text, for being different and not for being newer:
        // "3.2 " and "3.2" count as equal and lead to the end below, while "3.1" and "3.2" differ
        // whichever is which.
        bring_window_forward(this);
        show_status(QStringLiteral("加载升级信息..."), Qt::black);
        show_saved_info();
    } else {
        show_status(QStringLiteral("关闭自动升级..."), Qt::black);
        end_application();
        return;
    }
    monitor_switch(1);
}

bool TFMain::load_settings()
{
    // The log's folder is set before the first status message, because show_status() logs what it
    // shows.
    run_log().set_log_path(writable_location(pubinfo->vcurr_path));
    pubinfo->INI_FileName = pubinfo->vcurr_path + QStringLiteral("/set.ini");
    show_status(QStringLiteral("启动自动升级..."), Qt::black);
    load_image(QStringLiteral("UP01"), up_Img);
    load_image(QStringLiteral("T01"), Imagea);
    if (!pubinfo->readini())
        return false;
    apply_proxy();
    return true;
}

void TFMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The check waits in local event loops: let the show finish first.
    QMetaObject::invokeMethod(
        this, [this] { guarded(this, [this] { FormShow(this); }); }, Qt::QueuedConnection);
}

void TFMain::closeEvent(QCloseEvent* event)
{
    // The application's end closes every window itself; it must not be refused.
    if (!event->spontaneous()) {
        QWidget::closeEvent(event);
        return;
    }
    // A close from the window manager (Alt+F4, the task bar) obeys the close button's rules.
    event->ignore();
    // The handler may open a question box with an event loop of its own; queued, it runs after
    // this close event has been answered.
    QMetaObject::invokeMethod(
        this, [this] { perform(EB_Close_OnClick, EB_Close); }, Qt::QueuedConnection);
}

void TFMain::FormShow(QObject*)
{
    // Show events can come more than once, but the check starts at the first one only. pubinfo is
    // null once FormDestroy() has run.
    if (!pubinfo || pubinfo->Softup_type != 8 || !isinitshow)
        return;
    isinitshow = false; // before the check, so that a show during it cannot start a second one
    isrun_Update(9);
}

void TFMain::FormDestroy(QObject*)
{
    // Called from the destructor, where an escaping exception would end the program, so it is
    // swallowed. pubinfo is deleted after monitor_switch(0), so it still exists during that call.
    try {
        monitor_switch(0);
        delete pubinfo;
        pubinfo = nullptr;
        if (Flag_Tb == 1 && lpData)
            lpData->hide();
    } catch (...) {
    }
}

void TFMain::EB_CloseClick(QObject* sender)
{
    // While the start button is hidden, a request to close does nothing. isHidden() asks about the
    // button itself, so a hidden window alone does not count.
    if (Btn_Update->isHidden())
        return;
    // Tag 6 leaves without a question; with other tags the user has to confirm.
    if (Btn_Update->Tag == 6) {
        EB_up_successful(sender);
        return;
    }
    // Anything but 6 keeps the program running, which covers both the cancel button and a box
    // closed by Escape.
    if (ask_user(QStringLiteral("信息提示"), QStringLiteral("系统提示：您是否确定放弃本次版本的升级..."))
        != 6)
        return;
    // Tested again because the question box ran an event loop, in which the tag may have become 6;
    // the message about giving up would then be wrong.
    if (Btn_Update->Tag != 6)
        show_status(QStringLiteral("用户升级中止退出..."), Qt::black);
    EB_up_successful(sender);
}

void TFMain::QZSJ_EBCloseClick(QObject*)
{
    ask_user(QStringLiteral("信息提示"), QStringLiteral("系统提示：此版本为重要升级不能进行关闭..."));
}

void TFMain::img1MouseDown(QObject*)
{
    // DragPicture has started the move; nothing else happens on a press.
}

// Logs the message and lets the program go on. Both guarded() and the application's
// onUncaughtError end here.
void TFMain::AppEventsException(QObject*, const QString& message)
{
    Twlog_Thread(QStringLiteral(">>>") + message);
}

void TFMain::end_application()
{
    // main() reads the flag after construction and then skips app.exec(). The quit is queued for
    // callers inside a running event loop, so it takes effect after this call has returned.
    terminated = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TFMain::bring_forward(const QString& activationToken)
{
    if (Flag_Tb == 1)
        delbaricon();
    bring_window_forward(this, activationToken);
}

// Shows a message in the status line and logs it. The wait at the end handles events when called
// on the UI thread, so clicks and timers may be served before this returns: callers should have
// their own state in order first.
void TFMain::show_status(const QString& message, const QColor& colour)
{
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, colour);
    Label1->setPalette(palette);
    show_fitted(Label1, QStringLiteral(">>>") + message);
    // Painted at once, so the text is visible even if the caller goes on to block.
    Label1->repaint();
    Twlog_Thread(QStringLiteral(">>>") + message);
    delay_ms(10);
}

void TFMain::IdHTTP1Connected(QObject*)
{
    show_status(QStringLiteral("下载服务器连接..."), Qt::black);
}

void TFMain::IdHTTP1Disconnected(QObject*)
{
    EHSB_RunMin->hide();
    show_status(QStringLiteral("下载服务器断开..."), Qt::black);
}

void TFMain::IdHTTP1Status(QObject*, int, const QString& statusText)
{
    show_status(status_phrase(statusText), Qt::black);
}

void TFMain::IdHTTP1WorkBegin(QObject*, TWorkMode mode, qint64 workCountMax)
{
    // A maximum of 0 gives the bar the range 0 to 0, which QProgressBar shows as a busy indicator
    // without a percentage.
    PB_down->setMaximum(low_32_bits(workCountMax));
    show_status(
        mode == TWorkMode::wmRead ? QStringLiteral("开始下载...") : QStringLiteral("开始上传..."), Qt::black);
}

void TFMain::IdHTTP1Work(QObject*, TWorkMode, qint64 workCount)
{
    PB_down->setValue(low_32_bits(workCount));
    // The bar and the stop button appear with the first progress report, not at the beginning of
    // the transfer. isHidden() stays correct while the window itself is hidden, where isVisible()
    // would be false every time.
    if (PB_down->isHidden()) {
        PB_down->show();
        EHSB_stop->show();
    }
    // Gives the event loop a turn at each report; a click on the stop button is handled here while
    // the transfer runs.
    delay_ms(5);
}

void TFMain::IdHTTP1WorkEnd(QObject*, TWorkMode mode)
{
    show_status(
        mode == TWorkMode::wmRead ? QStringLiteral("下载结束...") : QStringLiteral("上传结束..."), Qt::black);
    // Reset before hiding, so the next transfer does not open with the old position.
    PB_down->setValue(0);
    PB_down->hide();
    EHSB_stop->hide();
}
