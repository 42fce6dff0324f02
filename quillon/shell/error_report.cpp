/*
 * Shows an error's text in a modal box under the application title.
 */
#include "quillon/shell/error_report.h"

#include "common/modal.h"
#include "quillon/shell/app_title.h"

void report_error(QWidget* parent, const QString& text)
{
    modal::error(parent, kAppTitle, text);
}
