#pragma once
// MD5 of the downloaded installer.
#include <QString>

// 32 upper-case hexadecimal digits of the whole file; empty when it cannot be read.
QString file_md5(const QString& path);
