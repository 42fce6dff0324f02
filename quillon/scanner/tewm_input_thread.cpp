/*
 * Runs a worker thread that loads the scanner library, opens the scanner and reads it in cycles
 * until Stop() is called. A cycle that fails to load or open pauses and leaves the retry to the
 * next one; once the scanner is open, later cycles go on to reading. A scan goes two ways:
 * publish() stores it as the latest one for scan(), and FPending queues it for the relay. Separate
 * locks guard the latest scan, the pause and the logging.
 */
#include "quillon/scanner/tewm_input_thread.h"

#include "common/gbk.h"
#include "common/program_folder.h"
#include "quillon/scanner/scan_text.h"
#include "quillon/shell/log_file.h"

#include <QTimer>
#include <stdexcept>

namespace {

const QString kLibraryName = QStringLiteral("libScanner_Access.so");
constexpr int kOpenInfoSize = 1000;
constexpr int kReadBufferSize = 5120;
constexpr int kReadWait = 500;
constexpr int kCyclePause = 1000;

QString error_text(const std::exception& error)
{
    return QString::fromLocal8Bit(error.what());
}

[[noreturn]] void missing_entry(const char* name)
{
    throw std::runtime_error(std::string(name) + ": entry point not found");
}

} // namespace

// The scanner library's own daily-log lines (a gun pulled out, no access, dropped keys).
extern "C" __attribute__((visibility("default"))) void Scanner_Access_Log(const char* gbkLine)
{
    // A lost log line must not stop the reading.
    try {
        WriteLog(from_gbk(QByteArray(gbkLine)));
    } catch (...) {
    }
}

TEwm_Input_Thread::TEwm_Input_Thread(QTimer* relayTimer)
{
    relayTimer->setInterval(kRelayInterval);
    // The signals are emitted from run(), so for a timer living in another thread the connections
    // are queued, and it is started and stopped in its own thread.
    connect(this, &TEwm_Input_Thread::relayTimerOn, relayTimer, qOverload<>(&QTimer::start));
    connect(this, &TEwm_Input_Thread::relayTimerOff, relayTimer, &QTimer::stop);
    // The object deletes itself once the thread has finished, so it has to be created with new.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TEwm_Input_Thread::~TEwm_Input_Thread()
{
    publish({});
    if (FDriverFound && FLoaded)
        UnloadDriver();
    FOpened = false;
    FDriverFound = false;
    FLoaded = false;
}

TEwm_Input_Thread::Scan TEwm_Input_Thread::scan() const
{
    QMutexLocker locker(&FScanLock);
    return FScan;
}

void TEwm_Input_Thread::publish(Scan scan)
{
    QMutexLocker locker(&FScanLock);
    FScan = std::move(scan);
}

// FStop is set under the pause lock, so that pause() either sees it or is already waiting when
// wakeAll comes; otherwise the wake-up could be lost and the full pause served.
void TEwm_Input_Thread::Stop()
{
    QMutexLocker locker(&FPauseLock);
    FStop = true;
    FPauseWake.wakeAll();
}

// Drops the object's outgoing connections, the one to deleteLater included, so a finished thread
// no longer deletes itself. Taking FLogGate waits for a line being written in log(), which writes
// nothing afterwards.
void TEwm_Input_Thread::Abandon()
{
    disconnect();
    QMutexLocker locker(&FLogGate);
    FAbandoned = true;
}

void TEwm_Input_Thread::log(const QString& line)
{
    QMutexLocker locker(&FLogGate);
    if (FAbandoned)
        return;
    // A lost log line must not stop the reading.
    try {
        WriteLog(line);
    } catch (...) {
    }
}

void TEwm_Input_Thread::pause(int ms)
{
    QMutexLocker locker(&FPauseLock);
    if (!FStop)
        FPauseWake.wait(&FPauseLock, ms);
}

void TEwm_Input_Thread::LoadDriver()
{
    if (FLoaded)
        return;
    const int code = FLibrary.load(program_folder() + kLibraryName);
    if (code != 0) {
        FLoaded = false;
        // Other error codes count as a library that is there but does not load.
        FDriverFound = code != DynamicLibrary::kModuleNotFound;
        log(QStringLiteral("扫描枪驱动加载失败：") + FLibrary.errorText() + u'(' + QString::number(code) + u')');
        return;
    }
    FScanner_Open = reinterpret_cast<OpenFn>(FLibrary.symbol("Scanner_Open"));
    FScanner_Close = reinterpret_cast<CloseFn>(FLibrary.symbol("Scanner_Close"));
    FScanner_Read = reinterpret_cast<ReadFn>(FLibrary.symbol("Scanner_Read"));
    FLoaded = true;
    FDriverFound = true;
    log(QStringLiteral("扫描枪驱动加载成功"));
}

void TEwm_Input_Thread::UnloadDriver()
{
    if (!FLoaded)
        return;
    // Close is called through a pointer into the library, so it must come before unload().
    closeScanner();
    FLibrary.unload();
    FScanner_Open = nullptr;
    FScanner_Read = nullptr;
    FScanner_Close = nullptr;
    FLoaded = false;
}

void TEwm_Input_Thread::run()
{
    emit relayTimerOn();
    while (!FStop)
        runCycle();
    log(QStringLiteral("流程完成"));
    emit relayTimerOff();
}

void TEwm_Input_Thread::runCycle()
{
    log(QStringLiteral("加载(开始)"));
    LoadDriver();
    log(FLoaded ? QStringLiteral("加载(结束_成功)") : QStringLiteral("加载(结束_失败)"));

    if (!FOpened) {
        if (!FLoaded) {
            log(QStringLiteral("Open(驱动加载失败_Continue)"));
            pause(kCyclePause);
            return;
        }
        if (!openScanner()) {
            closeScanner();
            pause(kCyclePause);
            log(QStringLiteral("Open(结束_失败_Continue)"));
            return;
        }
    }

    // Clears the previous scan, so that scan() does not go on showing it when this read brings
    // nothing.
    publish({});
    readScan();
    pause(kCyclePause);
}

void TEwm_Input_Thread::readScan()
{
    QByteArray buffer(kReadBufferSize, '\0');
    int result = 0;
    try {
        log(QStringLiteral("Read(开始)"));
        result = readScanner(buffer.data(), kReadBufferSize, kReadWait);
        log(QStringLiteral("Read(结束)"));
    } catch (const std::exception& error) {
        log(QStringLiteral("Read(失败)") + error_text(error));
        return;
    }
    if (result <= 0)
        return;
    log(QStringLiteral("Read(解析开始)"));
    // The whole zero-filled buffer is passed, whatever result says; parse_scan ends the text at
    // the first NUL.
    ScanText parsed = parse_scan(buffer.constData(), kReadBufferSize);
    log(QStringLiteral("Read(解析结束)"));
    // Published before parsed is moved into the queue; a scan the queue refuses is still shown by
    // scan().
    publish({ true, parsed.text, parsed.fields });
    if (!FPending.push(std::move(parsed)))
        log(QStringLiteral("扫码队列已满（%1条待发送），本次扫码未转发，累计%2条")
                .arg(ScanQueue::kCapacity)
                .arg(FPending.refused()));
}

bool TEwm_Input_Thread::openScanner()
{
    log(QStringLiteral("Open(开始)"));
    QByteArray info(kOpenInfoSize, '\0');
    try {
        // LoadDriver does not check the symbols, so a missing one shows up here and is logged as a
        // failed open.
        if (!FScanner_Open)
            missing_entry("Scanner_Open");
        if (FScanner_Open(info.data()) != 0)
            return false;
    } catch (const std::exception& error) {
        log(QStringLiteral("Open(结束_失败)") + error_text(error));
        return false;
    }
    FOpened = true;
    log(QStringLiteral("Open(结束_成功)"));
    return true;
}

int TEwm_Input_Thread::readScanner(char* buffer, int size, int waitMs)
{
    if (!FScanner_Read)
        missing_entry("Scanner_Read");
    return FScanner_Read(buffer, size, waitMs);
}

void TEwm_Input_Thread::closeScanner()
{
    if (FScanner_Close)
        FScanner_Close();
}
