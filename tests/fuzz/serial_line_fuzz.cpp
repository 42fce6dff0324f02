// The scanner gun's raw bytes, read by the serial line reader through a FIFO into a buffer of the
// caller's size. The reader never writes past the capacity it is given, and the lines it hands
// over are the ones a plain splitting of the whole stream gives, whatever chunks they came in.
#include "devices/Scanner_Access/serial_line_reader.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/guarded_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_fifo;

struct Handed {
    std::string bytes;
    bool terminated; // followed by a NUL inside the buffer
    bool operator==(const Handed&) const = default;
};

// Every piece between line ends is one line; a piece that does not fit is handed over cut, in
// full capacity and without NUL; a short piece is handed over only when a line end closes it and
// it holds something besides blanks.
std::vector<Handed> expected_lines(const std::string& stream, size_t capacity)
{
    std::vector<Handed> lines;
    size_t start = 0;
    while (start <= stream.size()) {
        const size_t end = stream.find_first_of("\r\n", start);
        const bool closed = end != std::string::npos;
        const std::string piece = stream.substr(start, closed ? end - start : std::string::npos);
        if (piece.size() >= capacity)
            lines.push_back({ piece.substr(0, capacity), false });
        else if (closed && piece.find_first_not_of(" \t") != std::string::npos)
            lines.push_back({ piece, true });
        if (!closed)
            break;
        start = end + 1;
    }
    return lines;
}

size_t bytes_waiting(int fd)
{
    int n = 0;
    FUZZ_CHECK(::ioctl(fd, FIONREAD, &n) == 0);
    return size_t(n);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/serial_line_fuzz_XXXXXX";
    FUZZ_CHECK(::mkdtemp(folder) != nullptr);
    g_fifo = std::string(folder) + "/gun";
    FUZZ_CHECK(::mkfifo(g_fifo.c_str(), 0600) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two bytes of capacity, then the stream; the stream fits the FIFO so one write delivers it.
    if (size < 2 || size > 2 + 32768)
        return 0;
    const size_t capacity = 1 + (size_t(data[0]) | size_t(data[1]) << 8) % 6000;
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    SerialLineReader reader;
    FUZZ_CHECK(reader.open(g_fifo) == 0);
    const int writer = ::open(g_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    FUZZ_CHECK(writer >= 0);
    FUZZ_CHECK(::write(writer, stream.data(), stream.size()) == ssize_t(stream.size()));

    std::vector<Handed> got;
    for (;;) {
        GuardedBuffer buffer(capacity);
        const int n = reader.readLine(buffer.data(), int(capacity), 1);
        FUZZ_CHECK(buffer.guardIntact());
        FUZZ_CHECK(n >= 0 && size_t(n) <= capacity);
        if (n > 0) {
            const bool terminated = size_t(n) < capacity && buffer.data()[n] == '\0';
            got.push_back({ std::string(buffer.data(), size_t(n)), terminated });
        } else if (bytes_waiting(writer) == 0) {
            break;
        }
    }
    ::close(writer);
    reader.close();
    FUZZ_CHECK(got == expected_lines(stream, capacity));
    return 0;
}
