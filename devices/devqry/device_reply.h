#pragma once
// Writing a reply of the device query: return code, message and the data fields, under a
// document element and a body like the request's, declared in GBK.
#include <QList>
#include <QPair>
#include <QString>

struct DeviceReply {
    QString returnCode;
    QString returnMessage;
    QList<QPair<QString, QString>> fields; // only on success

    QString toXml() const;
};
