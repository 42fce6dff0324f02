#include "kt_update/shell/load_image.h"

#include <QLabel>
#include <QPixmap>

// Outside any namespace, as the resource macro requires; it keeps the pictures of the static
// library from being dropped by the linker.
static void init_pictures()
{
    Q_INIT_RESOURCE(pictures);
}

QPixmap picture(const QString& key)
{
    static const bool once = (init_pictures(), true);
    Q_UNUSED(once);
    return QPixmap(QStringLiteral(":/kt_update/pictures/") + key + QStringLiteral(".png"));
}

void load_image(const QString& key, QLabel* image)
{
    image->setPixmap(picture(key));
}
