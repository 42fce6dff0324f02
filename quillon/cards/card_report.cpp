/*
 * Keeps a card as a list of named objects and draws it at whatever resolution the target has.
 * Positions stay in millimetres until render turns them into dots; print, exportPdf and exportPng
 * only prepare a surface and pass their dots per millimetre, so the three outputs share one
 * drawing path. Objects are drawn in the order they were added, later ones on top. Texts and
 * pictures are set by name beforehand, and a picture object without an image leaves its place
 * blank.
 */
#include "quillon/cards/card_report.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace {
constexpr qreal kMarginMm = 10;
constexpr qreal kBandTopMm = 5; // below the top margin

QPageLayout a4_portrait()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

// The device draws from the paper's corner; the report places its objects inside the margins itself.
QPageLayout full_page(QPageLayout layout)
{
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

QRectF to_device(const QRectF& mm, qreal dotsPerMm)
{
    return { mm.x() * dotsPerMm, mm.y() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm };
}
} // namespace

QImage read_picture(const QString& file)
{
    // The extension alone decides the decoder, as detection by content is turned off: a JPEG named
    // "x.bmp" is refused, not read.
    QImageReader reader(file, QFileInfo(file).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        throw CardPictureError(reader.errorString().toStdString());
    return image;
}

CardReport::CardReport()
    : m_layout(a4_portrait())
{
}

void CardReport::addText(
    const QString& name, const QRectF& rectMm, const QStringList& fontFamilies, int fontPixels96)
{
    CardObject object;
    object.name = name;
    object.kind = CardObject::Kind::Text;
    object.rectMm = rectMm;
    object.fontFamilies = fontFamilies;
    object.fontPixels96 = fontPixels96;
    // Adding an object may move the vector's storage, so pointers from findObject must not be kept
    // across addText or addPicture.
    m_objects.push_back(std::move(object));
}

void CardReport::addPicture(const QString& name, const QRectF& rectMm)
{
    CardObject object;
    object.name = name;
    object.kind = CardObject::Kind::Picture;
    object.rectMm = rectMm;
    m_objects.push_back(std::move(object));
}

CardObject* CardReport::findObject(const QString& name)
{
    // Dropping const is allowed because this report is itself not const; both overloads thus share
    // one search.
    return const_cast<CardObject*>(std::as_const(*this).findObject(name));
}

const CardObject* CardReport::findObject(const QString& name) const
{
    // With duplicate names the first object added wins.
    for (const CardObject& object : m_objects) {
        if (object.name.compare(name, Qt::CaseInsensitive) == 0)
            return &object;
    }
    return nullptr;
}

void CardReport::setText(const QString& name, const QString& text)
{
    CardObject* object = findObject(name);
    if (object && object->kind == CardObject::Kind::Text)
        object->text = text;
}

void CardReport::loadPicture(const QString& name, const QString& file)
{
    CardObject* object = findObject(name);
    if (!object || object->kind != CardObject::Kind::Picture)
        return;
    // When reading throws, the assignment is never reached and the earlier picture stays.
    object->picture = read_picture(file);
}

void CardReport::clearPicture(const QString& name)
{
    CardObject* object = findObject(name);
    if (object)
        object->picture = QImage();
}

QStringList CardReport::findTextObjects(const QString& text) const
{
    QStringList names;
    // Each string contains the empty string, so without this test an empty search would return all
    // text objects.
    if (text.isEmpty())
        return names;
    for (const CardObject& object : m_objects) {
        if (object.kind == CardObject::Kind::Text && object.text.contains(text, Qt::CaseInsensitive))
            names << object.name;
    }
    return names;
}

QRectF CardReport::paperRectMm(const CardObject& object) const
{
    const QMarginsF margins = m_layout.margins(QPageLayout::Millimeter);
    // With the default layout, an object at (3.5, 7) lies at 3.5 + 10 = 13.5 mm and 7 + 10 + 5 =
    // 22 mm on the paper.
    return object.rectMm.translated(margins.left(), margins.top() + kBandTopMm);
}

void CardReport::render(QPainter& painter, qreal dotsPerMm) const
{
    // Paired with restore below, so callers such as the preview can go on drawing with their own
    // painter state.
    painter.save();
    painter.setPen(Qt::black);
    // A QR picture must keep its hard module edges when it is scaled up.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const CardObject& object : m_objects) {
        const QRectF rect = to_device(paperRectMm(object), dotsPerMm);
        if (object.kind == CardObject::Kind::Picture) {
            if (!object.picture.isNull())
                painter.drawImage(rect, object.picture);
            continue;
        }
        QFont font;
        font.setFamilies(object.fontFamilies);
        font.setBold(true);
        // Scales the 96 dpi height to the target: 19 pixels at 300 dpi give 19 * 300 / 96 = 59.4,
        // rounded to 59. The minimum of 1 is there because Qt rejects a pixel size of zero.
        font.setPixelSize(qMax(1, qRound(object.fontPixels96 * dotsPerMm * kMmPerInch / 96.0)));
        painter.setFont(font);
        QString text = object.text;
        // fill_card_template writes line breaks as CR LF; only the LF is kept for drawing.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    painter.restore();
}

bool CardReport::print(QPrinter& printer) const
{
    printer.setPageLayout(full_page(m_layout));
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    render(painter, printer.resolution() / kMmPerInch);
    return painter.end();
}

bool CardReport::exportPdf(const QString& path) const
{
    QPdfWriter writer(path);
    // Set before painting, since render's scale is read back from the writer.
    writer.setResolution(1200);
    writer.setPageLayout(full_page(m_layout));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    render(painter, writer.resolution() / kMmPerInch);
    return painter.end();
}

bool CardReport::exportPng(const QString& path, int dotsPerInch) const
{
    const qreal dotsPerMm = dotsPerInch / kMmPerInch;
    // A4 at 300 dpi gives 210 / 25.4 * 300 = 2480 by 3508 pixels.
    const QSize size = to_device(m_layout.fullRect(QPageLayout::Millimeter), dotsPerMm).size().toSize();
    QImage image(size, QImage::Format_RGB32);
    // Stores the resolution in the image, 11811 dots per metre for 300 dpi, so viewers can tell
    // the paper size.
    image.setDotsPerMeterX(qRound(dotsPerMm * 1000));
    image.setDotsPerMeterY(qRound(dotsPerMm * 1000));
    // A new QImage holds undefined pixels, so the paper must be painted white first.
    image.fill(Qt::white);
    QPainter painter(&image);
    render(painter, dotsPerMm);
    painter.end();
    return image.save(path, "PNG");
}
