#include "quillon/shell/tfmmain.h"

#include "common/accessible_roles.h"
#include "common/bring_forward.h"
#include "common/desktop_notice.h"
#include "common/enter_clicks.h"
#include "common/fitted_text.h"
#include "common/modal.h"
#include "common/program_folder.h"
#include "common/tray_presence.h"
#include "platform/desktop_services.h"
#include "quillon/cards/card_report.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/devquery/tdevqry.h"
#include "quillon/shell/app_title.h"
#include "quillon/shell/error_report.h"
#include "quillon/shell/log_file.h"
#include "quillon/shell/screen_fit.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmproxy.h"
#include "quillon/shell/tray_balloon.h"
#include "quillon/shell/ui_font.h"
#include "quillon/shell/updater_launch.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 330;
constexpr int kClientHeight = 489;
constexpr int kStatusHeight = 22;
const QString kNotRead = QStringLiteral("未获取");

QIcon tray_picture()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2e, 0x8b, 0x57));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    painter.setFont(song_font(22));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("青"));
    return QIcon(pixmap);
}

QLabel* make_label(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    // The device's texts are shown as they are: markup in an enterprise name is no formatting.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setGeometry(geometry);
    click_on_enter(button);
    return button;
}

} // namespace

TFmMain::TFmMain(QWidget* parent)
    : QWidget(parent,
        // A tool window has no taskbar entry; the tray icon is Quillon's presence.
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    use_class_role(this, QAccessible::Window);
    setWindowTitle(kAppTitle);
    setFont(song_font(12));

    // Everything above the status bar scrolls where the screen is too low for the window.
    auto* page = new QWidget;
    page->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own: Tab goes from control to control and scrolls each into view.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(page);

    pnlQyjbxx = new QFrame(page);
    pnlQyjbxx->setFrameShape(QFrame::StyledPanel);
    pnlQyjbxx->setGeometry(5, 5, 320, 160);
    make_label(pnlQyjbxx, QStringLiteral("企业基本信息"), QRect(8, 6, 200, 16));
    lbl1 = make_label(pnlQyjbxx, QStringLiteral("企业名称："), QRect(10, 30, 66, 16));
    lbl2 = make_label(pnlQyjbxx, QStringLiteral("企业税号："), QRect(10, 72, 66, 16));
    lbl3 = make_label(pnlQyjbxx, QStringLiteral("机器编号："), QRect(10, 96, 66, 16));
    lblQYMC = make_label(pnlQyjbxx, kNotRead, QRect(78, 30, 225, 36));
    lblQYMC->setWordWrap(true);
    lblQYMC->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    show_fitted(lblQYMC, kNotRead, kEnterpriseNameLines);
    lblQYSH = make_label(pnlQyjbxx, kNotRead, QRect(78, 72, 225, 16));
    lblJQBH = make_label(pnlQyjbxx, kNotRead, QRect(78, 96, 225, 16));
    lbl1->setBuddy(lblQYMC);
    lbl2->setBuddy(lblQYSH);
    lbl3->setBuddy(lblJQBH);
    btnQYXX = make_button(pnlQyjbxx, QStringLiteral("税控信息"), QRect(8, 122, 96, 28));
    btnDyEwm = make_button(pnlQyjbxx, QStringLiteral("打印企业名片"), QRect(112, 122, 96, 28));
    btnBinding = make_button(pnlQyjbxx, QStringLiteral("注册微信服务"), QRect(216, 122, 96, 28));

    imgEwm = new QLabel(page);
    use_role(imgEwm, QAccessible::Graphic);
    imgEwm->setAccessibleName(QStringLiteral("企业二维码"));
    imgEwm->setGeometry(104, 174, 122, 122);
    imgEwm->setAlignment(Qt::AlignCenter);
    imgEwm->setScaledContents(true);

    lblVerifyCode = make_label(page, kNotRead, QRect(5, 304, 320, 28));
    lblVerifyCode->setAlignment(Qt::AlignCenter);
    QFont codeFont = song_font(20);
    codeFont.setBold(true);
    lblVerifyCode->setFont(codeFont);
    lbl6 = make_label(page, QStringLiteral("（开票机绑定微信公众号验证码）"), QRect(5, 336, 320, 16));
    lbl6->setAlignment(Qt::AlignCenter);
    lbl6->setBuddy(lblVerifyCode);

    // The two generators run from code only; their buttons are never shown.
    btnScEwm = make_button(page, QStringLiteral("生成"), QRect(5, 360, 60, 24));
    btnScEwm->setVisible(false);
    btnScVerify = make_button(page, QStringLiteral("生成"), QRect(70, 360, 60, 24));
    btnScVerify->setVisible(false);
    btnGzhEwm = make_button(page, QStringLiteral("打印【青禾发票助手】微信公众号"), QRect(15, 392, 300, 30));
    btnMenu = make_button(page, QStringLiteral("功能菜单"), QRect(15, 430, 300, 28));
    btnMenu->setVisible(false);

    stat1 = new QStatusBar(this);
    stat1->setSizeGripEnabled(false);
    stat1->setAccessibleName(QStringLiteral("扫描枪状态"));
    stat1->setFixedHeight(kStatusHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(area);
    layout->addWidget(stat1);

    tmr_Ewm = new QTimer(this);
    tmr_Ewm->setInterval(800);
    tmr1 = new QTimer(this);
    tmr1->setInterval(2000);

    pmTray = new QMenu(this);
    MiOpen = pmTray->addAction(QStringLiteral("显示主界面"));
    N4 = pmTray->addAction(QStringLiteral("关闭主界面"));
    pmTray->addSeparator(); // N1
    N5 = pmTray->addAction(QStringLiteral("绑定信息维护"));
    N6 = pmTray->addAction(QStringLiteral("代理服务器设置"));
    pmTray->addSeparator(); // N2
    N3 = pmTray->addAction(QStringLiteral("帮助"));
    MiClose = pmTray->addAction(QStringLiteral("退出"));

    Tray = new QSystemTrayIcon(tray_picture(), this);
    btnMenu->setMenu(pmTray);
    // The menu key and Shift+F10 anywhere in the window open the same menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { pmTray->popup(mapToGlobal(at)); });

    const auto guard = [this](void (TFmMain::*handler)()) {
        return [this, handler] { run_guarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(btnQYXX, &QPushButton::clicked, this, guard(&TFmMain::btnQYXXClick));
    connect(btnDyEwm, &QPushButton::clicked, this, guard(&TFmMain::btnDyEwmClick));
    connect(btnBinding, &QPushButton::clicked, this, guard(&TFmMain::btnBindingClick));
    connect(btnScEwm, &QPushButton::clicked, this, guard(&TFmMain::btnScEwmClick));
    connect(btnScVerify, &QPushButton::clicked, this, guard(&TFmMain::btnScVerifyClick));
    connect(btnGzhEwm, &QPushButton::clicked, this, guard(&TFmMain::btnGzhEwmClick));
    connect(MiOpen, &QAction::triggered, this, guard(&TFmMain::MiOpenClick));
    connect(N4, &QAction::triggered, this, guard(&TFmMain::N4Click));
    connect(N5, &QAction::triggered, this, guard(&TFmMain::N5Click));
    connect(N6, &QAction::triggered, this, guard(&TFmMain::N6Click));
    connect(N3, &QAction::triggered, this, guard(&TFmMain::N3Click));
    connect(MiClose, &QAction::triggered, this, guard(&TFmMain::MiCloseClick));
    connect(tmr1, &QTimer::timeout, this, guard(&TFmMain::tmr1Timer));
    connect(tmr_Ewm, &QTimer::timeout, this, guard(&TFmMain::tmr_EwmTimer));
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // StatusNotifier trays (KDE, XFCE, GNOME's extension) send one Activate, which Qt reports
        // as a single click: it opens the window as the double click of an X11 tray does.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            run_guarded(this, [this] { TrayDblClick(); });
    });
#ifndef QT_NO_SESSIONMANAGER
    if (qApp)
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { SessionEnding(); });
#endif

    new ScreenFit(this, area, page->size(), kStatusHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFmMain::~TFmMain()
{
    if (udpSvr)
        udpSvr->close();
}

void TFmMain::FormCreate()
{
    // A failing step is reported and the rest still runs: the tray icon must come up.
    run_guarded(this, [this] { CreateDeviceQuery(); });
    run_guarded(this, [this] { CreateCardReports(); });
    run_guarded(this, [this] {
        FProgramFolder = program_folder();
        FIni = std::make_unique<IniFile>(settings::path());
        FUrl = FIni->readString(settings::kSys, settings::kUrl, settings::kDefaultUrl);
        FPsw = FIni->readSecret(settings::kSys, settings::kPsw, settings::kDefaultPsw);
        FGzh = FIni->readString(settings::kSys, settings::kGzh, settings::kDefaultGzh);
        FUdpSvr = FIni->readString(settings::kSys, settings::kUdpSvr, settings::kDefaultUdpSvr);
        FUdpPrt = FIni->readInteger(settings::kSys, settings::kUdpPrt, settings::kDefaultUdpPrt);
    });
    run_guarded(this, [this] { ClearQyxx(); });
    if (udpSvr)
        udpSvr->close();
    tmr_Ewm->stop();
    run_guarded(this, [] { PruneDailyLogs(); });
    run_guarded(this, [this] { StartScanner(); });

    // The right button pops the menu up; minimising sends the window to the tray (changeEvent).
    // When the desktop's tray comes back (its panel restarted), QSystemTrayIcon docks the icon
    // again by itself: the XEmbed tray watches the tray selection, the StatusNotifier tray
    // re-registers with a new watcher.
    Tray->setToolTip(kAppTitle);
    Tray->setContextMenu(pmTray);
    TrayPresence& tray = TrayPresence::instance();
    connect(&tray, &TrayPresence::changed, this, [this](bool available) { UseTray(available); });
    UseTray(tray.available());

    FSessionEnding = false;
    run_guarded(this, [this] { ActiveUdp(); });
    tmr1->start();
}

void TFmMain::ClearQyxx()
{
    lblQYMC->move(lblQYMC->x(), lbl1->y());
    show_fitted(lblQYMC, kNotRead, kEnterpriseNameLines);
    for (QLabel* label : { lblQYSH, lblJQBH })
        show_fitted(label, kNotRead);
    lblVerifyCode->setText(kNotRead);
    for (QPushButton* button : { btnScEwm, btnDyEwm, btnScVerify, btnBinding })
        button->setEnabled(false);
    imgEwm->clear();
}

void TFmMain::ShowMainWindow(const QString& activationToken)
{
    bring_window_forward(this, activationToken);
}

void TFmMain::HideToTray()
{
    if (!FUseTray) {
        showMinimized();
        return;
    }
    hide();
    Tray->setVisible(true);
}

void TFmMain::UseTray(bool available)
{
    const bool wasShown = isVisible() && !isMinimized();
    FUseTray = available;
    Tray->setVisible(available);
    btnMenu->setVisible(!available);
    // A tool window has no task bar entry: only right with a tray. Changing it hides the window.
    setWindowFlag(Qt::Tool, available);
    if (!available)
        ShowMainWindow();
    else if (wasShown)
        show();
}

void TFmMain::ShowNotice(const QString& title, const QString& text, int timeoutMs)
{
    // An icon with a place on the screen has a window of its own (XEmbed): the balloon is ours.
    // Otherwise the tray is a StatusNotifier item, whose notice goes out over D-Bus.
    if (FUseTray && Tray->geometry().isValid()) {
        if (!FBalloon)
            FBalloon = new TrayBalloon(this);
        FBalloon->showNotice(title, text, Tray->geometry(), timeoutMs);
    } else if (FUseTray)
        Tray->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
    else
        show_desktop_notice(kAppTitle, title, text, timeoutMs);
    emit noticeShown(title, text);
}

void TFmMain::MiOpenClick()
{
    ShowMainWindow();
}

void TFmMain::N4Click()
{
    HideToTray();
}

void TFmMain::N5Click()
{
    const auto taxNumberKnown = [this] { return FQueryResult && !FQueryResult->nsrsbh.isEmpty(); };
    if (!taxNumberKnown())
        btnQYXXClick();
    if (taxNumberKnown())
        OpenBindingDialog();
    else
        modal::information(
            this, kInfoCaption, QStringLiteral("企业基本信息无效，不能读取当前开票机微信服务绑定信息！"));
}

void TFmMain::N6Click()
{
    if (auto* open = findChild<TFmProxy*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->isMinimized())
            open->showNormal();
        return;
    }
    TFmProxy dialog(this);
    modal::exec(dialog);
}

void TFmMain::N3Click()
{
    // Without a CHM viewer the command does nothing.
    open_help_file(program_folder() + QStringLiteral("xyhelp.chm"));
}

void TFmMain::MiCloseClick()
{
    StopScanner();
    // exit() leaves the loop at once; quit() would first ask the windows, and ours refuses.
    QCoreApplication::exit(0);
}

void TFmMain::TrayDblClick()
{
    ShowMainWindow();
}

void TFmMain::tmr1Timer()
{
    tmr1->stop();
    StartUpdater(true);
}

void TFmMain::SessionEnding()
{
    FSessionEnding = true;
}

void TFmMain::closeEvent(QCloseEvent* event)
{
    if (FSessionEnding) {
        event->accept();
        QCoreApplication::exit(0);
        return;
    }
    event->ignore();
    HideToTray();
}

void TFmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && FUseTray)
        // Hiding inside the state change confuses some window managers; do it right after.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                HideToTray();
        });
}
