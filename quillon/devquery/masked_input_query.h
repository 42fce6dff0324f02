#pragma once
// A one-line input dialog whose edit shows a mask character for every character typed.
#include <QChar>
#include <QString>

// Laid out in dialog units of its font. On OK returns true and the edited text in value; on
// Cancel returns false and leaves value as it was. A null mask shows the text as typed.
bool MaskedInputQuery(const QString& caption, const QString& prompt, QString& value, QChar mask);
