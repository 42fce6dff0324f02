#pragma once
// The device query messages (business "SKPXXCX").
#include <QByteArray>
#include <QString>

class tskpxxcxparam {
public:
    void SetSkpkl(const QString&) {}
    QString GetXML() const { return {}; }
};

class tskpxxcxresult {
public:
    void SetXML(const QString&) {}
    QByteArray nsrsbh;
    QByteArray skpbh;
    QByteArray nsrmc;
    QString ReturnCode;
    QString ReturnMsg;
};
