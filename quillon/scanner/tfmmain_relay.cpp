#include "quillon/shell/tfmmain.h"

void TFmMain::StartScanner() {}
void TFmMain::StopScanner() {}
void TFmMain::ActiveUdp() {}
void TFmMain::udpSvrUDPRead(const QByteArray&, const QString&) {}
void TFmMain::tmr_EwmTimer() {}
