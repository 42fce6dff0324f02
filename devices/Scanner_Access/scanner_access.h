#pragma once
// Scanner_Access: a scanner gun in serial (USB CDC) mode, one scan per CR- or LF-terminated line.
//
// The device path comes from Scanner_Access.ini beside the library, key [Scanner] Device
// (default /dev/ttyACM0). All integers are signed 32-bit.
//   Scanner_Open(info): opens the device in raw mode; 0 = open, else the system error number.
//                       info (1000 bytes) receives a NUL-terminated description.
//   Scanner_Read(buffer, size, waitMs): waits up to waitMs for one scan and writes it into buffer,
//                       NUL-terminated when it fits; a line of size bytes or more is cut to size
//                       bytes (no NUL) and the rest of that line is dropped. Returns the number of
//                       bytes written, 0 when no scan came. A gun that was unplugged is reopened
//                       by itself on a later call.
//   Scanner_Close():    closes the device; always 0.

#ifdef __cplusplus
extern "C" {
#endif

#define SCANNER_ACCESS_API __attribute__((visibility("default")))

SCANNER_ACCESS_API int Scanner_Open(char* info);
SCANNER_ACCESS_API int Scanner_Read(char* buffer, int size, int waitMs);
SCANNER_ACCESS_API int Scanner_Close(void);

#ifdef __cplusplus
}
#endif
