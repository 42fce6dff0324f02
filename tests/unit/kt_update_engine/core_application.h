#pragma once
// The engine's event-driven parts need an application object; gtest_main creates none.
#include <QCoreApplication>

inline void ensure_core_application()
{
    static int argc = 1;
    static char name[] = "kt_update_engine_test";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}
