#pragma once
// The updater's settings object: what set.ini and the version check know about the installation
// and the pending update. One instance per run, written on the UI thread only.
#include <QByteArray>
#include <QString>
#include <atomic>

class tpubinfo {
public:
    tpubinfo();

    // The related-process monitor tests it from its own thread.
    std::atomic<int> Isinit{0};
    QString INI_FileName;
    QString Shell_Path;
    QString DOWN_SJ_Linfo;
    QString ServerIp;
    QString Softid;
    int Softup_type = 0;
    QString UP_softno;
    QString UP_softid;
    QString UP_softver;
    QString UP_taxno;
    QString UP_osver;
    QString UP_iever;
    QString UP_memsize;
    QString UP_hdsize;
    int DOWN_SJ_zt = 0;
    int DOWN_SJ_qzsj = 0;
    QString DOWN_SJ_gxbb;
    QString DOWN_SJ_gxms;
    QString DOWN_SJ_xy;
    QString DOWN_SJ_xzdz;
    QString DOWN_SJ_dk;
    QString DOWN_SJ_FILENAME;
    QByteArray DOWN_SJ_FILEMD5;
    int UseProxy = 0;
    QString ProxyIP;
    QString ProxyPort;
    QString ProxyUser;
    QString ProxyPwd;
    QString vcurr_path; // program folder, without a trailing separator
    QString vdown_path; // vcurr_path + "/tmp_up", or the user's copy of it when vcurr_path is protected
    bool is_win64 = false;
    // Slot N of [Monitor] is index N-1: display name and executable file name.
    QString Process_name[8];
    QString Process_exename[8];

    const QString& curr_path() const { return vcurr_path; }
    const QString& down_path() const { return vdown_path; }

    // Fills the object from INI_FileName; false when the file cannot be read.
    bool readini();
};

bool detect_win64();
