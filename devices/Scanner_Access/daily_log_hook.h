#pragma once
// Lines for the host program's daily log. The host offers the C function
//   void Scanner_Access_Log(const char* gbkLine);
// (Quillon does); in a host without it the lines go nowhere.
#include <QString>

void write_daily_log(const QString& line);
