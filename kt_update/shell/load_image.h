#pragma once
// The updater's pictures: status pictures UP01..UP06 (16x16), T01 and T02 (48x48), and the
// artwork of the windows.
#include <QString>

class QLabel;
class QPixmap;

// The picture with the given key, from the pictures compiled into the program.
QPixmap picture(const QString& key);
void load_image(const QString& key, QLabel* image);
