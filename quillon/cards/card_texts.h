#pragma once
// The texts printed on the cards and the enterprise QR content.
#include <QByteArray>
#include <QString>

inline const QString kEnterpriseTitleTemplate
    = QStringLiteral("请先关注官方微信公众号【[%WXGZH]】[%LF][%LF]并扫描下方二维码向商家提交开票申请  ");
inline const QString kEnterpriseMemoTemplate = QStringLiteral("[%NSRMC]");
inline const QString kAccountTitleTemplate = QStringLiteral("欢迎关注官方微信公众号【[%WXGZH]】");
inline const QString kAccountMemoTemplate = QStringLiteral("青禾发票助手\u3000您开票的好帮手");

// Trims blanks and control characters from both ends of the template (not the ideographic space),
// then replaces, ignoring case and in this order, [%NSRMC], [%LF] and [%WXGZH].
QString fill_card_template(const QString& tmpl, const QString& enterpriseName, const QString& accountName);

// Tax number, machine number and an empty third field, each closed by "^"; nothing trimmed.
QByteArray enterprise_qr_content(const QByteArray& nsrsbh, const QByteArray& skpbh);
