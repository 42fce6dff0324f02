/*
 * Builds the proxy settings dialog in code and moves its values between the controls and the Proxy
 * section of the settings file. The constructor creates and connects the controls, then calls
 * FormCreate to load the stored values; btnSaveClick checks them and writes them back. The check
 * box governs the other fields: its toggled signal reaches enableProxyFields through
 * cbUseProxyClick, and its state decides what a save demands and writes. Keys typed into the port
 * field pass through eventFilter before the field sees them.
 */
#include "quillon/shell/tfmproxy.h"

#include "common/enter_clicks.h"
#include "common/ini_file.h"
#include "common/modal.h"
#include "quillon/shell/app_title.h"
#include "quillon/shell/error_report.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/ui_font.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTabWidget>

namespace {

// Shows "*" for each character of the password, whatever the desktop style would use.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool is_port_key(const QKeyEvent& key)
{
    // These keys can carry a control character as their text, such as "\r" or "\b", which would
    // fail the digit test below, so they are let through by code.
    switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Keys that move the caret or the focus are no typing.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    // Arrow and modifier keys produce no text and pass. Only the ASCII digits count, so a
    // full-width digit is turned away.
    const QString text = key.text();
    if (text.isEmpty())
        return true;
    return text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9';
}

} // namespace

TFmProxy::TFmProxy(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("代理服务器设置"));
    setFont(song_font(12));
    setFixedSize(569, 290);

    auto* pages = new QTabWidget(this);
    pages->setGeometry(8, 8, 553, 236);
    auto* page = new QWidget;
    pages->addTab(page, QStringLiteral("代理服务器设置"));
    auto* group = new QGroupBox(QStringLiteral("代理服务器"), page);
    group->setGeometry(8, 8, 531, 190);

    cbUseProxy = new QCheckBox(QStringLiteral("使用代理服务器"), group);
    cbUseProxy->setGeometry(16, 24, 200, 20);

    // Places a caption and its control in a grid of two columns. Column 1, row 1 gives x = 276 and
    // y = 96, so the control spans 358 to 518, inside the group's width of 531.
    const auto field = [group](const QString& caption, int column, int row, QWidget* control) {
        const int x = 16 + column * 260;
        const int y = 60 + row * 36;
        auto* label = new QLabel(caption, group);
        label->setGeometry(x, y + 3, 80, 16);
        label->setBuddy(control);
        control->setGeometry(x + 82, y, 160, 22);
    };
    cbProxyDLFS = new QComboBox(group);
    // The settings file stores the index, not the text: 0 is http, 1 sock4, 2 sock5. Reordering
    // the entries would change the meaning of saved settings.
    cbProxyDLFS->addItems({ QStringLiteral("http"), QStringLiteral("sock4"), QStringLiteral("sock5") });
    edtProxyIP = new QLineEdit(group);
    edtProxyPort = new QLineEdit(group);
    edtProxyUser = new QLineEdit(group);
    edtProxyPwd = new QLineEdit(group);
    // setStyle takes no ownership, so the field is made the style's parent and deletes it.
    auto* starStyle = new StarPasswordStyle;
    starStyle->setParent(edtProxyPwd);
    edtProxyPwd->setStyle(starStyle);
    edtProxyPwd->setEchoMode(QLineEdit::Password);
    field(QStringLiteral("代理方式："), 0, 0, cbProxyDLFS);
    field(QStringLiteral("服务器地址："), 0, 1, edtProxyIP);
    field(QStringLiteral("服务器端口："), 1, 1, edtProxyPort);
    field(QStringLiteral("用户名："), 0, 2, edtProxyUser);
    field(QStringLiteral("密码："), 1, 2, edtProxyPwd);
    edtProxyPort->installEventFilter(this);
    // Paste and input methods bypass the key filter; the validator turns their non-digits away.
    edtProxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtProxyPort));

    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setGeometry(384, 254, 80, 26);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setGeometry(476, 254, 80, 26);
    // Enter belongs to the fields; it must not press a button behind the user's back. On a
    // focused button it presses that button.
    btnSave->setAutoDefault(false);
    btnClose->setAutoDefault(false);
    click_on_enter(btnSave);
    click_on_enter(btnClose);

    connect(cbUseProxy, &QCheckBox::toggled, this, [this] { cbUseProxyClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { run_guarded(this, [this] { btnSaveClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    // Centres the dialog in the area left free by panels. With 1920x1040 free at the origin, the
    // centres (959, 519) and (284, 144) put the corner at (675, 375).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    cbUseProxy->setFocus();
    // Must come last: it fills the controls made above, and ticking the box relies on the toggled
    // connection.
    run_guarded(this, [this] { FormCreate(); });
}

void TFmProxy::enableProxyFields(bool enabled)
{
    // The casts give the list one element type, which its deduction needs. cbUseProxy is left out,
    // or a disabled box could not be ticked again.
    for (QWidget* control : { static_cast<QWidget*>(cbProxyDLFS), static_cast<QWidget*>(edtProxyIP),
             static_cast<QWidget*>(edtProxyPort), static_cast<QWidget*>(edtProxyUser),
             static_cast<QWidget*>(edtProxyPwd) })
        control->setEnabled(enabled);
}

void TFmProxy::FormCreate()
{
    // If a read below throws, the fields stay disabled, in step with the box that is still
    // unticked.
    enableProxyFields(false);
    const IniFile ini(settings::path());
    const QString& s = settings::kProxy;
    edtProxyIP->setText(ini.readString(s, settings::kProxyIP));
    edtProxyPort->setText(ini.readString(s, settings::kProxyPort));
    edtProxyUser->setText(ini.readString(s, settings::kProxyUser));
    // Pairs with writeSecret in btnSaveClick; both sides must change together.
    edtProxyPwd->setText(ini.readSecret(s, settings::kProxyPwd));
    const bool useProxy = ini.readBool(s, settings::kUseProxy, false);
    cbUseProxy->setChecked(useProxy);
    cbProxyDLFS->setCurrentIndex(ini.readInteger(s, settings::kProxyDLFS, 0));
    // toggled fires only when the state changes, so the fields are set here without relying on it.
    enableProxyFields(useProxy);
}

void TFmProxy::cbUseProxyClick()
{
    enableProxyFields(cbUseProxy->isChecked());
}

void TFmProxy::btnSaveClick()
{
    const bool useProxy = cbUseProxy->isChecked();
    const int kind = cbProxyDLFS->currentIndex();
    const QString address = edtProxyIP->text();
    const QString port = edtProxyPort->text();
    const QString user = edtProxyUser->text();
    const QString password = edtProxyPwd->text();

    // Without a proxy, empty fields are acceptable. With one, all gaps are gathered into a single
    // message, and the return comes before anything is written.
    if (useProxy) {
        QString missing;
        const auto require = [&missing](const QString& value, const QString& message) {
            if (value.isEmpty())
                missing += message + QStringLiteral("\n\r");
        };
        require(address, QStringLiteral("代理服务器地址不能为空"));
        require(port, QStringLiteral("代理服务器端口不能为空"));
        require(user, QStringLiteral("用户名不能为空"));
        require(password, QStringLiteral("密码不能为空"));
        if (!missing.isEmpty()) {
            modal::information(this, kInfoCaption, missing);
            return;
        }
    }

    IniFile ini(settings::path());
    const QString& s = settings::kProxy;
    ini.writeBool(s, settings::kUseProxy, useProxy);
    // With the box unticked only the flag is written. The stored address, port, user, password and
    // kind stay in the file, and FormCreate shows them again next time.
    if (useProxy) {
        ini.writeString(s, settings::kProxyIP, address);
        ini.writeString(s, settings::kProxyPort, port);
        ini.writeString(s, settings::kProxyUser, user);
        ini.writeSecret(s, settings::kProxyPwd, password);
        ini.writeInteger(s, settings::kProxyDLFS, kind);
    }
    // The dialog stays open after a save; a write that throws skips this message.
    modal::information(this, kInfoCaption, QStringLiteral("代理服务器设置保存成功"));
}

void TFmProxy::btnCloseClick()
{
    // The result is Rejected even after a save, so a caller cannot learn from it whether settings
    // changed.
    reject();
}

bool TFmProxy::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the key before the field sees it. The type test comes before the
    // cast, which holds only for key events.
    if (watched == edtProxyPort && event->type() == QEvent::KeyPress
        && !is_port_key(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}
