// delay_ms keeps the window's events flowing on the UI thread and is a plain pause elsewhere.
#include "kt_update/shell/delay_ms.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <thread>

class DelayTest : public QObject {
    Q_OBJECT
private slots:
    void handles_events_while_waiting()
    {
        bool ran = false;
        QTimer::singleShot(5, this, [&ran] { ran = true; });
        QElapsedTimer clock;
        clock.start();
        delay_ms(60);
        QVERIFY(ran);
        QVERIFY(clock.elapsed() >= 60); // never shorter than asked
    }
    void survives_a_quit_request_during_the_wait()
    {
        // an ending application must not cut a wait short
        QTimer::singleShot(5, qApp, [] { QCoreApplication::exit(0); });
        QElapsedTimer clock;
        clock.start();
        delay_ms(60);
        QVERIFY(clock.elapsed() >= 60);
    }
    void plain_pause_on_a_worker_thread()
    {
        bool ran = false;
        qint64 elapsed = 0;
        std::thread worker([&ran, &elapsed] {
            // An event waiting on the worker's own thread: a pause that handled events would run it.
            QObject context;
            QMetaObject::invokeMethod(
                &context, [&ran] { ran = true; }, Qt::QueuedConnection);
            QElapsedTimer clock;
            clock.start();
            delay_ms(30);
            elapsed = clock.elapsed();
        });
        worker.join();
        QVERIFY(elapsed >= 30);
        QVERIFY(!ran);
    }
};

QTEST_MAIN(DelayTest)
#include "test_delay_ms.moc"
