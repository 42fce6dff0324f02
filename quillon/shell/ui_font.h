#pragma once
// The assistant's window font: 宋体 where it is installed, else a CJK face that the desktop has.
#include <QFont>
#include <QStringList>

QFont song_font(int pixelSize);
