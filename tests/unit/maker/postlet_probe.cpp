// Calls DownInfo once with its six arguments and prints the reply: lets a test run libPostlet.so
// from a program folder of its own, with its own iniSys.ini.
#include "maker/Postlet/postlet.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 7)
        return 2;
    std::fputs(DownInfo(argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]), stdout);
    return 0;
}
