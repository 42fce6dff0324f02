#pragma once
// The updater's pictures: status pictures UP01..UP06 (16x16), T01 and T02 (48x48), and the
// artwork of the windows.
#include <QString>
#include <QtGlobal>

class QLabel;
class QPixmap;

// The picture with the given key, from the pictures compiled into the program; on a screen scaled
// above 1 (ratio 0: the application's) the one drawn at twice the size.
QPixmap picture(const QString& key, qreal ratio = 0);
void load_image(const QString& key, QLabel* image);
