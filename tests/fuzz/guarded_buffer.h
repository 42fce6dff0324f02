#pragma once
// A heap buffer of an exact capacity followed by poisoned guard bytes: instrumented code that
// touches the guard is reported at once, and the guard pattern shows writes from uninstrumented
// code (OpenSSL's assembly) afterwards.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstring>
#include <vector>

class GuardedBuffer {
public:
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr unsigned char kPattern = 0xA5;

    explicit GuardedBuffer(std::size_t capacity)
        : m_capacity(capacity)
        , m_bytes(capacity + kGuardBytes, kPattern)
    {
        ASAN_POISON_MEMORY_REGION(m_bytes.data() + capacity, kGuardBytes);
    }
    ~GuardedBuffer() { ASAN_UNPOISON_MEMORY_REGION(m_bytes.data() + m_capacity, kGuardBytes); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() { return reinterpret_cast<char*>(m_bytes.data()); }
    const char* data() const { return reinterpret_cast<const char*>(m_bytes.data()); }

    bool guardIntact()
    {
        ASAN_UNPOISON_MEMORY_REGION(m_bytes.data() + m_capacity, kGuardBytes);
        bool intact = true;
        for (std::size_t i = m_capacity; i < m_bytes.size(); ++i)
            intact = intact && m_bytes[i] == kPattern;
        ASAN_POISON_MEMORY_REGION(m_bytes.data() + m_capacity, kGuardBytes);
        return intact;
    }

private:
    std::size_t m_capacity;
    std::vector<unsigned char> m_bytes;
};
