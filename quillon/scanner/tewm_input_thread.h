#pragma once
// The thread that reads the scanner gun and publishes each scan to the relay tick.
#include <QThread>

class TEwm_Input_Thread : public QThread {
    Q_OBJECT
};
