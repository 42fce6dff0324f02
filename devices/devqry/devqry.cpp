/*
 * Carries UTF-16 text from the C entry point to the simulated device and the answer back through a
 * per-thread buffer.
 */
#include "devices/devqry/devqry.h"

#include "devices/devqry/device_files.h"
#include "devices/devqry/simulated_device.h"

#include <string>

extern "C" const char16_t* devqry_Query(const char16_t* request)
{
    thread_local std::u16string reply;
    // Null becomes empty text, which is answered as a malformed request.
    const QString text = request ? QString::fromUtf16(request) : QString();
    const QString answer = answer_device_query(text, device_files::profile(), device_files::state());
    reply.assign(reinterpret_cast<const char16_t*>(answer.utf16()), size_t(answer.size()));
    return reply.c_str();
}
