#pragma once
// The two card reports of the main window, built in code so no report file is read at run time.
#include "quillon/cards/card_report.h"

#include <memory>

// Object names shared by both cards.
inline const QString kTitleObject = QStringLiteral("M_title");
inline const QString kMemoObject = QStringLiteral("M_memo");
inline const QString kPictureObject = QStringLiteral("P_kpewm");

// frxrprt_qykpxx: the enterprise card with the machine's QR image.
std::unique_ptr<CardReport> make_enterprise_card();
// frx_GzhEwm: the card with the official account's QR picture.
std::unique_ptr<CardReport> make_account_card();
