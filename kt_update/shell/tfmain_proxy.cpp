// The proxy panel of the main window and the proxy of its HTTP client.
#include "common/fields.h"
#include "common/ini_file.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/link_label.h"
#include "kt_update/shell/panel_focus.h"
#include "kt_update/shell/tfmain.h"
#include "kt_update/shell/tpubinfo.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

namespace {
// Gives the four boxes one height; the caller chooses only position and width.
QLineEdit* make_edit(QWidget* parent, int left, int top, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(left, top, width, 21);
    return edit;
}
} // namespace

// Builds the panel hidden, as a child of the window, which therefore deletes it. The check box and
// all four edits must exist before sync_proxy_edits runs at the end, since it uses them without a
// null test.
void TFMain::build_proxy_panel()
{
    PsetProxy = new QFrame(this);
    PsetProxy->setGeometry(0, 0, 472, 324);
    PsetProxy->setAutoFillBackground(true);
    PsetProxy->setAccessibleName(QStringLiteral("系统设置"));
    // The window's fixed colours paint its face (#F0F4FD) and every text on it; a style sheet here
    // would start its widgets from the desktop's palette again.
    PsetProxy->hide();
    keep_focus_in_panel(PsetProxy);

    GroupBox1 = new QGroupBox(QStringLiteral("网络设置"), PsetProxy);
    GroupBox1->setGeometry(33, 29, 400, 213);
    RB_Proxy = new QCheckBox(QStringLiteral("使用代理服务器"), GroupBox1);
    RB_Proxy->move(38, 44);
    // No layout manages the group box, so the check box has to take its size from its own text.
    RB_Proxy->adjustSize();
    Label6 = new QLabel(QStringLiteral("服务器地址："), GroupBox1);
    Label6->move(34, 85);
    // Two boxes with a gap between them: the port is not typed into the host's box.
    Edt_ProxyIP = make_edit(GroupBox1, 108, 82, 192);
    // The right edge is 310 + 52 = 362, the same as that of the user and password boxes at 108 +
    // 254.
    Edt_ProxyPort = make_edit(GroupBox1, 310, 82, 52);
    Label6->setBuddy(Edt_ProxyIP);
    Edt_ProxyPort->setAccessibleName(QStringLiteral("服务器端口"));
    Label8 = new QLabel(QStringLiteral("服务器用户："), GroupBox1);
    Label8->move(34, 126);
    Edt_ProxyUser = make_edit(GroupBox1, 108, 123, 254);
    Label8->setBuddy(Edt_ProxyUser);
    Label9 = new QLabel(QStringLiteral("服务器密码："), GroupBox1);
    Label9->move(34, 167);
    Edt_ProxyPWD = make_edit(GroupBox1, 108, 163, 254);
    Label9->setBuddy(Edt_ProxyPWD);
    Edt_ProxyPWD->setEchoMode(QLineEdit::Password);

    EHSpeedButton1 = new FlatButton(QStringLiteral("保存设置"), PsetProxy);
    EHSpeedButton1->setGeometry(209, 270, 102, 30);
    // The tag picks the branch of proxy_panel: 3 saves and closes, 2 closes without saving.
    // LabelSetClick reads it back as the Qt property "Tag".
    EHSpeedButton1->Tag = 3;
    EHSpeedButton2 = new FlatButton(QStringLiteral("返回升级"), PsetProxy);
    EHSpeedButton2->setGeometry(328, 270, 93, 30);
    EHSpeedButton2->Tag = 2;

    // The button is captured by value because the loop variable is gone by the time of a click.
    for (FlatButton* button : {EHSpeedButton1, EHSpeedButton2})
        connect(button, &QPushButton::clicked, this, [this, button] { guarded(button, [this, button] { LabelSetClick(button); }); });
    // A user's click fires both clicked and toggled, so the sync runs twice. It derives everything
    // from the check box, so the second run changes nothing.
    connect(RB_Proxy, &QCheckBox::clicked, this, [this] { RB_ProxyClick(RB_Proxy); });
    // A state change made from code updates the boxes too.
    connect(RB_Proxy, &QCheckBox::toggled, this, [this] { sync_proxy_edits(); });
    sync_proxy_edits();
}

// Throws std::invalid_argument when the port is not a decimal number: "8080" gives 8080, while
// "80a" or an empty port throws. By then the server is already set, so a caller must clear the
// half-made settings, as apply_proxy does.
void TFMain::set_proxy(bool on)
{
    if (on) {
        IdHTTP1.ProxyServer = pubinfo->ProxyIP;
        bool number = false;
        const int port = pubinfo->ProxyPort.toInt(&number, 10);
        if (!number)
            throw std::invalid_argument("'" + pubinfo->ProxyPort.toStdString() + "' is not a valid integer value");
        IdHTTP1.ProxyPort = port;
        IdHTTP1.ProxyUsername = pubinfo->ProxyUser;
        IdHTTP1.ProxyPassword = pubinfo->ProxyPwd;
    } else {
        // Replaces the whole object, so no server, user or password of an earlier proxy stays
        // behind.
        IdHTTP1 = HttpClientSettings{};
    }
}

// Brings the HTTP client in line with pubinfo and lets no bad port escape: settings that cannot be
// used end in a connection without a proxy.
void TFMain::apply_proxy()
{
    if (pubinfo->UseProxy != 1) {
        set_proxy(false);
        return;
    }
    try {
        set_proxy(true);
    } catch (const std::exception&) {
        set_proxy(false);
    }
}

void TFMain::LabelSetClick(QObject* sender)
{
    // A sender without a "Tag" property yields 0, which matches no branch, so only the status line
    // changes.
    proxy_panel(sender->property("Tag").toInt());
    show_status(QStringLiteral("用户操作调用系统设置功能..."), Qt::black);
}

void TFMain::proxy_panel(int tag)
{
    if (tag == 1) {
        // The start button is hidden when a run begins, which keeps the panel from opening over a
        // download. isHidden looks at the button's own state and does not depend on whether the
        // window is showing.
        if (!Btn_Update->isHidden()) {
            PsetProxy->move(2, 30);
            PsetProxy->show();
            PsetProxy->raise();
            // Ticked before the boxes are filled, and reset to the saved choice, so a tick left
            // unsaved at the last closing is dropped.
            RB_Proxy->setChecked(pubinfo->UseProxy == 1);
            if (pubinfo->UseProxy == 1) {
                Edt_ProxyIP->setText(pubinfo->ProxyIP);
                Edt_ProxyPort->setText(pubinfo->ProxyPort);
                Edt_ProxyUser->setText(pubinfo->ProxyUser);
                Edt_ProxyPWD->setText(pubinfo->ProxyPwd);
            }
        }
        // toggled does not fire when the tick stays as it was, so the boxes are brought in line
        // here as well.
        sync_proxy_edits();
    } else if (tag == 2) {
        PsetProxy->hide();
    } else if (tag == 3) {
        // With the box unticked the edits have already been cleared, so saving also blanks the
        // stored address, port, user and password in both ini files.
        pubinfo->UseProxy = RB_Proxy->isChecked() ? 1 : 0;
        pubinfo->ProxyIP = Edt_ProxyIP->text().trimmed();
        pubinfo->ProxyPort = Edt_ProxyPort->text().trimmed();
        pubinfo->ProxyUser = Edt_ProxyUser->text().trimmed();
        pubinfo->ProxyPwd = Edt_ProxyPWD->text().trimmed();
        const QString section = QStringLiteral("Proxy");
        // our own set.ini: the password protected for this user
        IniFile own(pubinfo->INI_FileName);
        own.writeInteger(section, QStringLiteral("UseProxy"), pubinfo->UseProxy);
        own.writeString(section, QStringLiteral("ProxyIP"), pubinfo->ProxyIP);
        own.writeString(section, QStringLiteral("ProxyPort"), pubinfo->ProxyPort);
        own.writeString(section, QStringLiteral("ProxyUser"), pubinfo->ProxyUser);
        own.writeSecret(section, QStringLiteral("ProxyPwd"), pubinfo->ProxyPwd);
        // the program in the folder above reads its password as typed
        const QString shellIni = pubinfo->Shell_Path + QStringLiteral("set.ini");
        ini_write_integer(shellIni, section, QStringLiteral("UseProxy"), pubinfo->UseProxy);
        ini_write_string(shellIni, section, QStringLiteral("ProxyIP"), pubinfo->ProxyIP);
        ini_write_string(shellIni, section, QStringLiteral("ProxyPort"), pubinfo->ProxyPort);
        ini_write_string(shellIni, section, QStringLiteral("ProxyUser"), pubinfo->ProxyUser);
        ini_write_string(shellIni, section, QStringLiteral("ProxyPwd"), pubinfo->ProxyPwd);
        // Runs after pubinfo is updated, since it reads from there. fetch_signature and down_file
        // take the proxy from IdHTTP1 when they start, so the change holds from the next transfer
        // on.
        apply_proxy();
        PsetProxy->hide();
    }
}

void TFMain::RB_ProxyClick(QObject*)
{
    sync_proxy_edits();
}

// May be called at any time and repeatedly. Switching off wipes what was typed; switching on again
// enables empty boxes and does not bring the old text back.
void TFMain::sync_proxy_edits()
{
    const bool on = RB_Proxy->isChecked();
    // Framed boxes with the updater's own colours, readable on any desktop palette.
    const QString background
        = QStringLiteral("QLineEdit { border: 1px solid #7F9DB9; color: #000000; background: %1; }")
              .arg(on ? QStringLiteral("#FFFFFF") : QStringLiteral("#E8E8E8"));
    for (QLineEdit* edit : {Edt_ProxyIP, Edt_ProxyPort, Edt_ProxyUser, Edt_ProxyPWD}) {
        edit->setEnabled(on);
        if (!on)
            edit->clear();
        edit->setStyleSheet(background);
    }
}
