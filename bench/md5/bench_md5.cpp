// Prints the MD5 digest of a file the way md5sum does, for throughput comparisons.
#include "common/md5.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const auto digest = md5_file_hex(QString::fromLocal8Bit(argv[1]));
    if (!digest)
        return 1;
    std::printf("%s  %s\n", digest->constData(), argv[1]);
    return 0;
}
