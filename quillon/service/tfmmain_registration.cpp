#include "quillon/shell/tfmmain.h"

QByteArray TFmMain::MakeVerifyCode() const { return {}; }
void TFmMain::btnScVerifyClick() {}
void TFmMain::btnBindingClick() {}
void TFmMain::OpenBindingDialog() {}
