#pragma once
// The dialog "代理服务器设置": whether a proxy server is used and which one (section Proxy).
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TFmProxy : public QDialog {
    Q_OBJECT
public:
    explicit TFmProxy(QWidget* parent = nullptr);

    QCheckBox* cbUseProxy = nullptr;
    QComboBox* cbProxyDLFS = nullptr;
    QLineEdit* edtProxyIP = nullptr;
    QLineEdit* edtProxyPort = nullptr;
    QLineEdit* edtProxyUser = nullptr;
    QLineEdit* edtProxyPwd = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

    void FormCreate();
    void cbUseProxyClick();
    void btnSaveClick();
    void btnCloseClick();

protected:
    // edtProxyPortKeyPress: the port field takes digits, Backspace and Enter only.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enableProxyFields(bool enabled);
};
