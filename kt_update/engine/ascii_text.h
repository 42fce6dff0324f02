#pragma once
// Case folding of ASCII letters only, as the updater's name comparisons require.
#include <QString>

// a-z become A-Z; every other character stays as it is.
QString ascii_upper(const QString& text);
