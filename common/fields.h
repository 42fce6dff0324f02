#pragma once
// Field helpers of the updater's settings and command line.
#include <QChar>
#include <QString>

// Piece n (from 1) of text cut at every delimiter; empty when there are fewer pieces.
QString nth_field(int n, const QString& text, QChar delimiter);
// 1 plus the number of occurrences; an empty text counts as one piece.
int piece_count(const QString& text, QChar character);
// The folder above, ending with a separator.
QString parent_folder(const QString& folder);
// Open, write one value, close; file, section and key are created when missing.
void ini_write_string(const QString& file, const QString& section, const QString& key, const QString& value);
void ini_write_integer(const QString& file, const QString& section, const QString& key, int value);
