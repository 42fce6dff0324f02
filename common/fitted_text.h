#pragma once
// Outside data (an enterprise name, a tax number, a version) in a label of fixed width: shown whole
// where it fits, else cut with "…" and given whole in the tooltip, never clipped silently. The
// label's height follows the font actually used, not the pixel size the layout assumed.
#include <QString>

class QLabel;

// lines: how many lines the label has room for (it word-wraps when more than one).
void show_fitted(QLabel* label, const QString& text, int lines = 1);
