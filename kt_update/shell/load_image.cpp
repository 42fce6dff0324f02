#include "kt_update/shell/load_image.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>

// Outside any namespace, as the resource macro requires; it keeps the pictures of the static
// library from being dropped by the linker.
static void init_pictures()
{
    Q_INIT_RESOURCE(pictures);
}

QPixmap picture(const QString& key, qreal ratio)
{
    static const bool once = (init_pictures(), true);
    Q_UNUSED(once);
    const QString base = QStringLiteral(":/kt_update/pictures/") + key;
    if (ratio <= 0 && qApp)
        ratio = qApp->devicePixelRatio();
    if (ratio > 1) {
        QPixmap sharp(base + QStringLiteral("@2x.png"));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2);
            return sharp;
        }
    }
    return QPixmap(base + QStringLiteral(".png"));
}

void load_image(const QString& key, QLabel* image)
{
    image->setPixmap(picture(key));
}
