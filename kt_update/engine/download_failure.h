#pragma once
// Why a download failed, in the words the run log gives after the failure message.
#include <QString>

enum class DownloadFailure {
    None,
    Stopped, // the user stopped it, or the program ended
    Connection, // no connection, or an error of the network or TLS layer
    TimedOut, // connecting or waiting for data took too long
    Status, // an error status or a redirect
    RangeRefused, // the server would not continue the file it was asked to continue
    Dropped, // the connection ended before the whole body had arrived
    EndedShort, // the answer ended cleanly before the whole size
    TooLarge, // more bytes than announced or allowed
    DiskFull, // the download folder's file system would drop below the free-space reserve
    LocalFile, // the download file cannot be created or written
};

// The reason as the run log says it; status is the answer's code where there was one.
QString download_failure_text(DownloadFailure failure, int status, const QString& detail);
