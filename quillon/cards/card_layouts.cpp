/*
 * Builds both cards as fixed sets of three objects, a title, a memo and a picture, placed in
 * millimetres from the band's corner. No text or image is set here; callers fill the objects later
 * through the shared names.
 */
#include "quillon/cards/card_layouts.h"

namespace {
// Windows fonts first, then a CJK font that Linux desktops carry.
const QStringList kYaHei { QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
    QStringLiteral("WenQuanYi Micro Hei") };
const QStringList kArial { QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
    QStringLiteral("WenQuanYi Micro Hei") };
const QStringList kYouYuan { QStringLiteral("幼圆"), QStringLiteral("YouYuan"),
    QStringLiteral("WenQuanYi Micro Hei") };
} // namespace

std::unique_ptr<CardReport> make_enterprise_card()
{
    auto report = std::make_unique<CardReport>();
    report->addText(kTitleObject, QRectF(3.5, 7, 183, 18), kYaHei, 19);
    report->addText(kMemoObject, QRectF(11, 32, 168, 16), kArial, 16);
    // Keep the rectangle square: render stretches the image to fill it, so unequal sides would
    // distort the QR modules.
    report->addPicture(kPictureObject, QRectF(34, 52, 120, 120));
    return report;
}

std::unique_ptr<CardReport> make_account_card()
{
    auto report = std::make_unique<CardReport>();
    report->addText(kTitleObject, QRectF(3.5, 16, 183, 16), kYaHei, 19);
    report->addText(kMemoObject, QRectF(3.5, 35, 183, 12), kYouYuan, 19);
    report->addPicture(kPictureObject, QRectF(35, 48, 120, 120));
    return report;
}
