#pragma once
// Qt's own Chinese texts for its standard buttons and dialogs ("确定", "取消", "打印"...), whatever
// the desktop's language: both programs speak Chinese only.
class QCoreApplication;

// True when the translation was found (Debian: qt6-translations-l10n) and installed.
bool load_qt_chinese(QCoreApplication& application);
