#include "quillon/shell/tfmmain.h"

#include "quillon/cards/card_report.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/devquery/tdevqry.h"
