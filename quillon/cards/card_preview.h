#pragma once
// The modal preview of a card: print, page set-up, zoom, find text, save and export.
#include <QDialog>
#include <QPrinter>
#include <QStringList>

class CardReport;
class QLabel;
class QLineEdit;
class QPrintPreviewWidget;

class CardPreview : public QDialog {
    Q_OBJECT
public:
    explicit CardPreview(CardReport& report, QWidget* parent = nullptr);

    // Prints on the default printer after the print dialog was accepted.
    void printReport();
    void pageSetup();
    void zoomIn();
    void zoomOut();
    void fitPage();
    // Marks the text objects holding the text; returns how many were found.
    int findText(const QString& text);
    // Writes the prepared page as PDF or PNG, chosen by the file's extension.
    bool saveTo(const QString& path);
    // Ask for a file name, then write it.
    void save();
    void exportPdf();
    void exportPng();

    QPrintPreviewWidget* previewWidget() const { return m_view; }
    const QStringList& foundObjects() const { return m_found; }

private:
    void paintPreview(QPrinter* printer);
    void askAndSave(const QString& filter);

    CardReport& m_report;
    QPrinter m_printer;
    QPrintPreviewWidget* m_view = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QLabel* m_findStatus = nullptr;
    QStringList m_found;
};
