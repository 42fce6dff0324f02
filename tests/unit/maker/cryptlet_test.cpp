// The relay cipher: round trips, buffer limits and messages that must not decrypt.
#include "maker/Cryptlet/cryptlet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The default key for both helpers. WrongKeyDecryptsToNothing passes its own keys, which differ in
// the last letter alone.
const char kKey[] = "qhfpz";
// A message is 28 bytes longer than its text, so the 13 bytes of "SessionEnding" become 41.
constexpr int kOverhead = 12 + 16;
constexpr char kGuard = '\x5A';

// Encrypts into a buffer of exactly the documented capacity followed by guard bytes.
std::string encrypt(const std::string& plain, const char* key = kKey)
{
    // For the empty text this is 100 bytes, which still leaves room for the 28 added ones.
    const size_t capacity = 2 * plain.size() + 100;
    std::vector<char> out(capacity + 64, kGuard);
    // The length goes in as the size of the text and comes back as the size of the message. The
    // result is cut by it because a message may hold NUL bytes.
    int length = static_cast<int>(plain.size());
    encryptData(plain.c_str(), key, &length, out.data());
    for (size_t i = capacity; i < out.size(); ++i)
        EXPECT_EQ(out[i], kGuard) << "wrote past the buffer";
    return std::string(out.data(), static_cast<size_t>(length));
}

std::string decrypt(const std::string& message, const char* key = kKey)
{
    std::vector<char> out(message.size() + 64, kGuard);
    int length = static_cast<int>(message.size());
    // The input buffer is NUL-terminated as the callers hand it over.
    const std::string input = message + '\0';
    DecryptData(input.c_str(), key, &length, out.data());
    // Decryption may touch at most message.size() bytes. For an empty message the check starts at
    // byte 0, so nothing at all may be written.
    for (size_t i = message.size(); i < out.size(); ++i)
        EXPECT_EQ(out[i], kGuard) << "wrote past the buffer";
    return std::string(out.data(), static_cast<size_t>(length));
}

} // namespace

TEST(Cryptlet, RoundTripsMessagesOfEverySize)
{
    const std::vector<std::string> messages = {
        "", "S", "EWM@@@https://example.invalid/?a=1^^b", std::string("with\0inner\0NULs", 15),
        std::string(5000, 'x'), "SessionEnding", "\xB7\xA2\xC6\xB1"};
    for (const std::string& plain : messages) {
        const std::string message = encrypt(plain);
        EXPECT_EQ(message.size(), plain.size() + kOverhead);
        EXPECT_EQ(decrypt(message), plain) << "length " << plain.size();
    }
}

TEST(Cryptlet, SameTextEncryptsDifferentlyEachTime)
{
    EXPECT_NE(encrypt("SessionEnding"), encrypt("SessionEnding"));
}

TEST(Cryptlet, AlteredOrShortMessagesDecryptToNothing)
{
    const std::string message = encrypt("EWM@@@0123456789");
    // The message has 16 + 28 = 44 bytes. The flipped bytes are 0, 11, 12, 22 and 43: both ends,
    // both sides of the 12-byte boundary and the middle.
    for (size_t at : {size_t(0), size_t(11), size_t(12), message.size() / 2, message.size() - 1}) {
        std::string tampered = message;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
        EXPECT_EQ(decrypt(tampered), "") << "byte " << at;
    }
    EXPECT_EQ(decrypt(message.substr(0, message.size() - 1)), "");
    EXPECT_EQ(decrypt(message.substr(0, kOverhead - 1)), "");
    EXPECT_EQ(decrypt(""), "");
    EXPECT_EQ(decrypt(message + "x"), "");
}

TEST(Cryptlet, WrongKeyDecryptsToNothing)
{
    EXPECT_EQ(decrypt(encrypt("EWM@@@scan", "qhfpz"), "qhfpy"), "");
}

TEST(Cryptlet, NegativeLengthGivesNothing)
{
    char out[200];
    int length = -5;
    EXPECT_NE(encryptData("abc", kKey, &length, out), 0);
    EXPECT_EQ(length, 0);
    // Set again because the first call has already changed it to 0.
    length = -5;
    EXPECT_NE(DecryptData("abc", kKey, &length, out), 0);
    EXPECT_EQ(length, 0);
}
