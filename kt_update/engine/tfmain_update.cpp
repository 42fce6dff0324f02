// The update run of the main window: download, related-process monitor, installation.
#include "kt_update/shell/tfmain.h"

void TFMain::Btn_UpdateClick(QObject*) {}
bool TFMain::down_file() { return false; }
void TFMain::EHSB_stopClick(QObject*) {}
void TFMain::EB_up_successful(QObject*) {}
void TFMain::EB_up_error(QObject*) {}
void TFMain::report_count() {}
void TFMain::monitor_switch(int) {}
int TFMain::count_related() { return 0; }
