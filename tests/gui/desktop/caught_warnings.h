#pragma once
// Collects the warnings Qt and the program write while it lives, instead of letting them reach
// standard error, so a test can say that there were none.
#include <QStringList>
#include <QtGlobal>

class CaughtWarnings {
public:
    // Each one starts empty: a case's warnings are not charged to the next case.
    CaughtWarnings()
    {
        list().clear();
        qInstallMessageHandler(&CaughtWarnings::keep);
    }
    ~CaughtWarnings() { qInstallMessageHandler(nullptr); }
    static QString text() { return list().join(QLatin1Char('\n')); }
    static bool none() { return list().isEmpty(); }

private:
    static QStringList& list()
    {
        static QStringList warnings;
        return warnings;
    }
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            list() << text;
    }
};
