/*
 * Defines getaddrinfo itself, so calls in the process land here first. A lookup of the held name
 * blocks on the condition variable until release or its time limit, then resolves 127.0.0.1. The
 * counters share one mutex with the hold state, so a test can watch lookups arrive and return.
 */
#include "held_name_lookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <string>

namespace {

std::mutex lock;
std::condition_variable changed;
std::string heldName;
bool holding = false;
int waitingNow = 0;
int returnedSince = 0;
int unfinished = 0; // held lookups that have not yet returned, waiting or let go

using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

Lookup real_lookup()
{
    // RTLD_NEXT finds the next definition after this one; a plain call would recurse.
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    {
        std::unique_lock guard(lock);
        if (!holding || !node || heldName != node)
            return real_lookup()(node, service, hints, result);
        ++waitingNow;
        ++unfinished;
        changed.notify_all();
        // Waiting gives up the mutex, so release and waiting can run meanwhile.
        changed.wait_for(guard, std::chrono::seconds(20), [] { return !holding; });
        --waitingNow;
    }
    // Runs without the mutex; being numeric, the address needs no name server.
    const int rc = real_lookup()("127.0.0.1", service, hints, result);
    std::lock_guard guard(lock);
    ++returnedSince;
    --unfinished;
    changed.notify_all();
    return rc;
}

namespace held_name_lookup {

void hold(const QByteArray& name)
{
    std::lock_guard guard(lock);
    heldName = name.toStdString();
    holding = true;
    returnedSince = 0;
}

void release()
{
    std::unique_lock guard(lock);
    holding = false;
    changed.notify_all();
    // A lookup let go here must not return into the next hold and count there.
    changed.wait_for(guard, std::chrono::seconds(10), [] { return unfinished == 0; });
}

int waiting()
{
    std::lock_guard guard(lock);
    return waitingNow;
}

int returned()
{
    std::lock_guard guard(lock);
    return returnedSince;
}

} // namespace held_name_lookup
