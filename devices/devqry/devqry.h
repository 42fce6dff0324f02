#pragma once
// libdevqry.so: the device query control over a simulated tax-control device.
//
// One entry point takes the request XML as UTF-16 text and returns the reply XML as UTF-16
// text. The reply belongs to the library and stays valid until the next call on the same thread.
// The device is described by devqry.ini beside the library; the count of wrong passwords in a
// row is kept in devqry_state.ini in the same folder (delete it to unlock the device).

#define DEVQRY_EXPORT __attribute__((visibility("default")))

extern "C" DEVQRY_EXPORT const char16_t* devqry_Query(const char16_t* request);
