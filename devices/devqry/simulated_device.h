#pragma once
// The simulated tax-control device: answers one query text with one reply text.
#include <QString>

namespace device_codes {
inline const QString kSuccess = QStringLiteral("0");
inline const QString kBadRequest = QStringLiteral("09d101");
inline const QString kUnknownBusiness = QStringLiteral("09d102");
inline const QString kNoDevice = QStringLiteral("09d106");
inline const QString kInternalError = QStringLiteral("09d1ff");
// Codes that start with "09d1c" say that the device refused the password.
inline const QString kWrongPassword = QStringLiteral("09d1c2");
inline const QString kLocked = QStringLiteral("09d1d3");
} // namespace device_codes

// profilePath: the device profile; statePath: where the wrong-password count is kept.
QString answer_device_query(const QString& request, const QString& profilePath, const QString& statePath);
