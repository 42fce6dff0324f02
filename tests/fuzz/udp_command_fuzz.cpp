// A datagram on Quillon's UDP port, read as Quillon reads it: decrypted with the relay key
// through the bound Cryptlet, then its command compared. Only a datagram sealed with the relay
// key can carry a command; whatever Quillon seals opens to itself.
#include "common/gbk.h"
#include "common/program_folder.h"
#include "quillon/scanner/relay_cipher.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/shell/settings.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdio>

namespace {

const QByteArray kSessionEnding("SessionEnding");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_program_folder_override(QStringLiteral(QUILLON_STAGE));
    QString error;
    if (!MakerLibraries::bind(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65507) // the largest UDP payload
        return 0;
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray key = to_gbk(settings::kDefaultUdpKey);

    // A forged datagram does not decrypt, so it names no command.
    const QByteArray plain = relay_decrypt(datagram, key);
    FUZZ_CHECK(plain.isEmpty());
    FUZZ_CHECK(peer_command(plain) != kSessionEnding);

    // The same bytes sealed by the peer: the command is what follows the six-byte header.
    const QByteArray sealed = relay_encrypt(datagram, key);
    FUZZ_CHECK(sealed.size() == datagram.size() + 28);
    const QByteArray opened = relay_decrypt(sealed, key);
    FUZZ_CHECK(opened == datagram);
    FUZZ_CHECK((peer_command(opened) == kSessionEnding) == (datagram.mid(6) == kSessionEnding));
    FUZZ_CHECK(relay_decrypt(sealed, key + 'x').isEmpty());
    return 0;
}
