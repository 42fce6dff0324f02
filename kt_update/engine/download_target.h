#pragma once
// Where a download is saved: the address's last "/" field inside the download folder.
#include <QString>

// A field that is empty or would not name a plain file in that folder ("." or "..", a
// separator of either platform, a control character of C0, DEL or C1) gives "up_temp.exe" instead.
QString download_file_path(const QString& downFolder, const QString& address);
