#pragma once
// The download client's status texts in the updater's own words.
#include <QString>

QString status_phrase(const QString& statusText);
