#pragma once
// Loads one of the updater's pictures (UP01..UP06, T01, T02) into an image label.
#include <QString>

class QLabel;

void load_image(const QString& key, QLabel* image);
