/*
 * Encrypts and decrypts single messages with OpenSSL, keeping no state between calls. Both entry
 * points check their arguments, hash the key text, build a context through one helper and run the
 * cipher over the whole message. A failing step goes through fail(), so the length is zero
 * whenever -1 is returned and the length pointer is not null.
 */
#include "maker/Cryptlet/cryptlet.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>

namespace {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Holds the derived key for one call and wipes it on destruction, also on early returns. A null
// key text is hashed as an empty one, since strlen cannot take null.
struct Key {
    unsigned char bytes[SHA256_DIGEST_LENGTH];
    explicit Key(const char* text)
    {
        const char* t = text ? text : "";
        SHA256(reinterpret_cast<const unsigned char*>(t), std::strlen(t), bytes);
    }
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Returns an empty pointer if any step fails. The nonce length is set after the cipher is chosen
// and before the nonce is loaded, because the last call reads that many bytes.
CipherContext new_context(const Key& key, const unsigned char* nonce, bool encrypt)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce, encrypt ? 1 : 0) != 1)
        ctx.reset();
    return ctx;
}

int fail(int* length)
{
    if (length)
        *length = 0;
    return -1;
}

} // namespace

extern "C" int encryptData(const char* input, const char* key, int* length, char* output)
{
    if (!length || *length < 0 || !output || (*length > 0 && !input))
        return fail(length);
    const int plainLength = *length;
    auto* out = reinterpret_cast<unsigned char*>(output);
    // The nonce is written to the output before the input is read, so the two buffers must not
    // overlap.
    if (RAND_bytes(out, kNonceBytes) != 1)
        return fail(length);
    const Key k(key);
    CipherContext ctx = new_context(k, out, true);
    if (!ctx)
        return fail(length);
    int written = 0;
    int finalBytes = 0;
    if ((plainLength > 0
         && EVP_EncryptUpdate(ctx.get(), out + kNonceBytes, &written,
                              reinterpret_cast<const unsigned char*>(input), plainLength) != 1)
        || EVP_EncryptFinal_ex(ctx.get(), out + kNonceBytes + written, &finalBytes) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                               out + kNonceBytes + written + finalBytes) != 1)
        return fail(length);
    *length = kNonceBytes + written + finalBytes + kTagBytes;
    return 0;
}

extern "C" int DecryptData(const char* input, const char* key, int* length, char* output)
{
    if (!length || !input || !output || *length < kNonceBytes + kTagBytes)
        return fail(length);
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    // For a 33-byte message this gives 33 - 12 - 16 = 5, and the tag starts at offset 17.
    const int cipherLength = *length - kNonceBytes - kTagBytes;
    const Key k(key);
    CipherContext ctx = new_context(k, in, false);
    if (!ctx)
        return fail(length);
    unsigned char tag[kTagBytes];
    std::memcpy(tag, in + kNonceBytes + cipherLength, kTagBytes);
    auto* out = reinterpret_cast<unsigned char*>(output);
    int written = 0;
    int finalBytes = 0;
    if ((cipherLength > 0 && EVP_DecryptUpdate(ctx.get(), out, &written, in + kNonceBytes, cipherLength) != 1)
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + written, &finalBytes) != 1) {
        // GCM hands out plain text before the tag is checked in the final step, so a rejected
        // message's bytes are wiped from the output.
        OPENSSL_cleanse(out, static_cast<size_t>(cipherLength));
        return fail(length);
    }
    *length = written + finalBytes;
    return 0;
}
