#pragma once
// Linked into a test program, this getaddrinfo stands in front of the C library's for the whole
// process (libcurl's resolver thread included): lookups of one chosen name wait until the test
// lets them go, as with a slow or dead name server. Other names resolve as usual.
#include <QByteArray>

namespace held_name_lookup {
// Lookups of name wait from now on; once let go they resolve it as 127.0.0.1.
void hold(const QByteArray& name);
// Lets the waiting lookups go on, stops holding and returns once they have returned (at most
// 10 s). Lookups also give up on their own after 20 s.
void release();
int waiting(); // lookups of the held name waiting now
int returned(); // lookups of the held name that have returned since hold
} // namespace held_name_lookup
