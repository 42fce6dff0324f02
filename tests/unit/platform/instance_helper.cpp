// Plays one start of a program for the single-instance tests:
//   platform_instance_helper <key>
// First start: prints "first", then "activated" (and the token handed over, if any: the activation
// token, else the startup id) for every
// later start that asks. A later start
// prints "answered" (exit 0) or "no answer" (exit 1).
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.tryAcquire()) {
        const bool answered = instance.requestActivation(qgetenv("DESKTOP_STARTUP_ID"));
        std::puts(answered ? "answered" : "no answer");
        return answered ? 0 : 1;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [](const QString& token) {
        std::puts(token.isEmpty() ? "activated" : qPrintable(QStringLiteral("activated ") + token));
        std::fflush(stdout);
    });
    std::puts("first");
    std::fflush(stdout);
    return app.exec();
}
