#include "quillon/shell/tfmmain.h"

void TFmMain::CreateCardReports() {}
QString TFmMain::FillTemplate(const QString& tmpl) const { return tmpl; }
bool TFmMain::LoadCardPicture(CardReport&, const QString&) { return false; }
void TFmMain::btnScEwmClick() {}
void TFmMain::btnDyEwmClick() {}
void TFmMain::btnGzhEwmClick() {}
