#pragma once
// Cryptlet: the relay cipher shared by Quillon and its local UDP peer. Any program that speaks to
// the peer may load libCryptlet.so itself and call these two entry points.
//
// Wire format of an encrypted message (AES-256-GCM):
//   key    = SHA-256 of the key text (its bytes up to the NUL, no terminator)
//   output = 12-byte random nonce | ciphertext (as long as the plain text) | 16-byte tag
// No associated data. An encrypted message is therefore always 28 bytes longer than its plain text.
//
// Both entry points read *length bytes of input (never strlen: ciphertext holds NULs) and set
// *length to the number of bytes written to output.
//   encryptData: output must hold 2 * *length + 100 bytes.
//   DecryptData: output must hold *length bytes; a message that is too short or fails
//                authentication gives *length = 0.
// Return value: 0 on success, -1 on failure (*length is then 0).

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define CRYPTLET_API __declspec(dllexport)
#else
#define CRYPTLET_API __attribute__((visibility("default")))
#endif

CRYPTLET_API int encryptData(const char* input, const char* key, int* length, char* output);
CRYPTLET_API int DecryptData(const char* input, const char* key, int* length, char* output);

#ifdef __cplusplus
}
#endif
