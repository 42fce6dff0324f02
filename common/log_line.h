#pragma once
// A message that goes into a log line: text from outside must not start lines of its own.
#include <QString>

// CR, LF, tab and every other control character as "\r", "\n", "\t" or "\xHH"; the rest as it is.
QString escaped_for_log(const QString& message);
