// A scanner library whose read blocks until the test lets it go, as a hung gun driver would.
#include <condition_variable>
#include <cstring>
#include <mutex>

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {
std::mutex lock;
std::condition_variable released;
bool letGo = false;
} // namespace

EXPORTED int Scanner_Open(char*) { return 0; }

EXPORTED int Scanner_Close() { return 0; }

EXPORTED int Scanner_Read(char* buffer, int size, int)
{
    std::unique_lock<std::mutex> locker(lock);
    released.wait(locker, [] { return letGo; });
    std::strncpy(buffer, "LATE", size);
    return 4;
}

EXPORTED void Scanner_LetGo()
{
    {
        std::lock_guard<std::mutex> locker(lock);
        letGo = true;
    }
    released.notify_all();
}
