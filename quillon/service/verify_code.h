#pragma once
// The verification code that binds an invoicing machine to the WeChat official account.
#include <QByteArray>

// Placed between the two numbers before hashing; the registration service checks codes with the
// same letters (services/registration/registration_service.py, VERIFY_INFIX).
inline constexpr char kVerifyInfix[] = "WXB";

// Six upper-case hex digits: the end of MD5(tax number + infix + machine number), all GBK bytes.
QByteArray make_verify_code(const QByteArray& nsrsbh, const QByteArray& skpbh);
