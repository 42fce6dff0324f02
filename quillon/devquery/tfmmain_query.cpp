#include "quillon/shell/tfmmain.h"

void TFmMain::CreateDeviceQuery() {}
void TFmMain::btnQYXXClick() {}
void TFmMain::SetQyxx() {}
