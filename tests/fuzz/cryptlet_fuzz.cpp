// Cryptlet's two entry points with the buffer capacities their callers give: DecryptData of
// arbitrary bytes stays inside its buffers and accepts nothing it did not encrypt itself.
#include "maker/Cryptlet/cryptlet.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/guarded_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kOverhead = 28; // nonce and tag

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    // First byte: length of the key text; a key is a C string, so it ends at its first NUL.
    const size_t keyLength = std::min<size_t>(data[0] % 16, size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const char* message = reinterpret_cast<const char*>(data + 1 + keyLength);
    const int n = static_cast<int>(size - 1 - keyLength);

    {
        GuardedBuffer input(n);
        std::memcpy(input.data(), message, n);
        GuardedBuffer output(n);
        int length = n;
        const int rc = DecryptData(input.data(), key.c_str(), &length, output.data());
        FUZZ_CHECK(input.guardIntact() && output.guardIntact());
        FUZZ_CHECK(rc == 0 || rc == -1);
        FUZZ_CHECK(rc == 0 ? length == n - kOverhead : length == 0);
    }

    // Whatever is encrypted decrypts to itself, and any changed byte makes it undecryptable.
    GuardedBuffer plain(n);
    std::memcpy(plain.data(), message, n);
    GuardedBuffer sealed(2 * n + 100);
    int sealedLength = n;
    FUZZ_CHECK(encryptData(plain.data(), key.c_str(), &sealedLength, sealed.data()) == 0);
    FUZZ_CHECK(plain.guardIntact() && sealed.guardIntact());
    FUZZ_CHECK(sealedLength == n + kOverhead);

    GuardedBuffer opened(sealedLength);
    int openedLength = sealedLength;
    FUZZ_CHECK(DecryptData(sealed.data(), key.c_str(), &openedLength, opened.data()) == 0);
    FUZZ_CHECK(opened.guardIntact());
    FUZZ_CHECK(openedLength == n && std::memcmp(opened.data(), message, n) == 0);

    const size_t flip = keyLength < size - 1 ? data[1 + keyLength] % sealedLength : 0;
    sealed.data()[flip] ^= 0x01;
    GuardedBuffer tampered(sealedLength);
    int tamperedLength = sealedLength;
    FUZZ_CHECK(DecryptData(sealed.data(), key.c_str(), &tamperedLength, tampered.data()) == -1);
    FUZZ_CHECK(tamperedLength == 0 && tampered.guardIntact());
    return 0;
}
