#pragma once
// Conversion between Unicode and GBK, the code page of the settings files, logs and device texts.
#include <QByteArray>
#include <QString>

QByteArray to_gbk(const QString& text);
QString from_gbk(const QByteArray& bytes);
