#pragma once
// One printed A4 card: text and picture objects on a title band, found by name, drawn with QPainter
// onto a printer, a PDF file or an image.
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

class QPainter;
class QPrinter;

constexpr qreal kMmPerInch = 25.4;

// A picture file that exists but cannot be read as an image.
class CardPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a BMP or JPEG by the file's extension; throws CardPictureError when it cannot be read.
QImage read_picture(const QString& file);

struct CardObject {
    enum class Kind { Text, Picture };
    QString name;
    Kind kind = Kind::Text;
    QRectF rectMm; // from the band's top-left corner
    QStringList fontFamilies; // first installed one wins
    int fontPixels96 = 0; // character height at 96 dpi
    QString text;
    QImage picture;
};

class CardReport {
public:
    // A4 portrait, 10 mm margins, the band 5 mm below the top margin.
    CardReport();

    void addText(
        const QString& name, const QRectF& rectMm, const QStringList& fontFamilies, int fontPixels96);
    void addPicture(const QString& name, const QRectF& rectMm);

    // Letter case is ignored, as report designers write names freely.
    CardObject* findObject(const QString& name);
    const CardObject* findObject(const QString& name) const;

    // Does nothing when the report has no such text object.
    void setText(const QString& name, const QString& text);
    // Throws CardPictureError, as read_picture does.
    void loadPicture(const QString& name, const QString& file);
    void clearPicture(const QString& name);

    // Names of the text objects whose text contains the given text (letter case ignored).
    QStringList findTextObjects(const QString& text) const;

    const QPageLayout& pageLayout() const { return m_layout; }
    void setPageLayout(const QPageLayout& layout) { m_layout = layout; }
    // Where an object lies on the paper, in mm from the paper's top-left corner.
    QRectF paperRectMm(const CardObject& object) const;

    // Draws the page with the painter's origin at the paper's top-left corner.
    void render(QPainter& painter, qreal dotsPerMm) const;
    // The printer is set to full-page mode with the report's paper; false when nothing was printed.
    bool print(QPrinter& printer) const;
    bool exportPdf(const QString& path) const;
    bool exportPng(const QString& path, int dotsPerInch = 300) const;

private:
    QPageLayout m_layout;
    std::vector<CardObject> m_objects;
};
