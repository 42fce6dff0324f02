#pragma once
// A program folder <tmp>/Host/Update for one test, with its own set.ini, run log and user folders,
// and a recorder of the questions the updater asks.
#include "kt_update/shell/tfmain.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class KtWindowFixture {
public:
    KtWindowFixture();
    ~KtWindowFixture();

    QString folder() const { return m_folder; }
    QString shell_folder() const;
    void write_ini(const QString& text) const; // "\n" becomes CR LF, GBK
    std::unique_ptr<TFMain> create(const QString& updateParam = QStringLiteral("1~2.0~91110000~11101~66"));
    // Lines of today's run log, once every queued line is written.
    QStringList log_lines() const;

    // What ask_user would have shown ("title|message") and the answer given to it.
    QStringList questions;
    int answer = 7;

private:
    QTemporaryDir m_root;
    QString m_folder;
};
