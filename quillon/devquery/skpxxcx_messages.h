#pragma once
// The device information query (business "SKPXXCX"): the request with the device password and
// the reply with the enterprise data. Data fields hold GBK bytes, as all of Quillon's texts.
#include "quillon/devquery/request_messages.h"
#include "quillon/devquery/result_messages.h"

#include <QByteArray>
#include <QString>

class tskpxxcxparam : public TParam {
public:
    void SetSkpkl(const QString& value) { skpkl = value; }

    void BuildBody() override;
    QString GetId() const override { return QStringLiteral("SKPXXCX"); }
    QString GetComment() const override { return QStringLiteral("税控盘信息查询"); }

private:
    QString skpkl;
};

class tskpxxcxresult : public TResult {
public:
    QByteArray skpbh; // machine number
    QByteArray nsrsbh; // tax number; empty: no enterprise known
    QByteArray nsrmc; // enterprise name
    QByteArray swjgdm;
    QByteArray swjgmc;
    QByteArray fplxdm;
    QByteArray dqsz;
    QByteArray bbh;
    QByteArray kpjh;
    QByteArray qysj;
    QByteArray qylx;
    QByteArray blxx;

    void ParseBody() override;
};
