#pragma once
// "绑定信息维护": the registrations bound to this invoicing machine, with unbinding.
//
// The grid's heading row is the table's horizontal header and its narrow fixed column the
// vertical header, so row r of the list is table row r - 1. Both hidden fields of a row ride on
// its vertical header item, so they move with the row.
#include "quillon/service/maker_libraries.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;

class TFmWXZCWH : public QDialog {
    Q_OBJECT
public:
    // The service calls go through the given entry points (the bound maker libraries).
    TFmWXZCWH(const MakerLibraries& libraries, const QString& url, const QByteArray& nsrsbh,
              const QByteArray& skpbh, QWidget* parent = nullptr);

    QLabel* lbl1 = nullptr;
    QTableWidget* SG = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnUnBinding = nullptr;
    QPushButton* btnClose = nullptr;
    QMenu* pm = nullptr;
    QAction* mniN1 = nullptr;
    QTimer* tmr1 = nullptr;

    void FormShow();
    void btnRefreshClick();
    void btnUnBindingClick();
    void btnCloseClick();
    void DeleteRow(int row);

    // The grid in list terms: row 0 is the heading row, columns 1 to 4 the shown cells.
    int RowCount() const;
    QString Cell(int col, int row) const;
    QByteArray RowIdentifier(int row) const;
    QByteArray RowExtra(int row) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowList(const QByteArray& list);
    void SetRow(int row, const QList<QByteArray>& fields);
    void ClearRow(int row);
    QByteArray HiddenField(int row, int role) const;
    void SetRowCount(int rows);
    void FitColumns();

    MakerLibraries m_libraries;
    QString m_url;
    QByteArray m_nsrsbh;
    QByteArray m_skpbh;
    bool m_shown = false;
};
