// gcc 12's sanitizer runtime guesses that a dynamic TLS block starting 16 bytes past a page
// boundary carries a glibc 2.19 header in front of it and takes the heap bytes there as the
// block's range; LeakSanitizer then crashes scanning that range at exit. Where a block lands
// depends on the heap, so this probe puts one there on purpose and stays alive until exit:
// the process ends cleanly only when the sanitizer options of the test stage avoid the guess.
// A second probe shows what the option costs the leak check.
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uintptr_t kPageSize = 4096;
constexpr std::uintptr_t kGuessedHeaderSize = 16;
constexpr std::size_t kBlockSize = 16;
constexpr int kMaxPads = 4096;

using BlockAddress = void* (*)();

// Allocates blocks of the library block's size until the allocator's next one would start
// 16 bytes past a page, then lets the library allocate its block. Returns where it landed.
std::uintptr_t place_block(BlockAddress block_address)
{
    static thread_local void* pads[kMaxPads];
    int count = 0;
    std::uintptr_t last = 0;
    std::intptr_t step = 0;
    while (count < kMaxPads) {
        void* pad = std::malloc(kBlockSize);
        pads[count++] = pad;
        const auto address = reinterpret_cast<std::uintptr_t>(pad);
        step = last ? static_cast<std::intptr_t>(address - last) : 0;
        last = address;
        if (step != 0 && (last + step) % kPageSize == kGuessedHeaderSize) {
            break;
        }
    }
    const auto block = reinterpret_cast<std::uintptr_t>(block_address());
    for (int i = 0; i < count; ++i) {
        std::free(pads[i]);
    }
    return block;
}

} // namespace

TEST(DynamicTls, BlockPastAPageBoundaryIsSurvivedAtExit)
{
    void* library = dlopen("libdynamic_tls_block.so", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto block_address = reinterpret_cast<BlockAddress>(dlsym(library, "dynamic_tls_block_address"));
    ASSERT_NE(block_address, nullptr);

    // Each try runs on a new thread, which gets a block of its own; the thread that placed its
    // block at the offset waits until the process exits, so the leak check at exit meets it.
    bool placed = false;
    for (int attempt = 0; attempt < 50 && !placed; ++attempt) {
        std::promise<std::uintptr_t> landed;
        auto where = landed.get_future();
        std::thread worker([&] {
            const std::uintptr_t block = place_block(block_address);
            const bool at_offset = block % kPageSize == kGuessedHeaderSize;
            landed.set_value(block);
            while (at_offset) {
                pause();
            }
        });
        placed = where.get() % kPageSize == kGuessedHeaderSize;
        if (placed) {
            worker.detach();
        } else {
            worker.join();
        }
    }
    EXPECT_TRUE(placed) << "no try put the thread-local block 16 bytes past a page";
}

namespace {

// Whether the leak check finds a leak in a child of this process, whose report goes to a folder
// of its own instead of the stage's reports. -1 when the child could not be run.
int leaks_found_in_child(void (*make)())
{
    char folder[] = "/tmp/dynamic_tls_probe_XXXXXX";
    if (!mkdtemp(folder)) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        __sanitizer_set_report_path((std::string(folder) + "/leak").c_str());
        make();
        _exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
    }
    int status = -1;
    const bool ended = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
    std::filesystem::remove_all(folder);
    return ended ? WEXITSTATUS(status) : -1;
}

using Keep = void (*)(void*);
Keep g_keep = nullptr;
void* volatile g_last = nullptr;

} // namespace

// What the option costs: a block whose only pointer is in a loaded library's thread-local block
// is reported as a leak (gcc 12's runtime does so with the option and without it), and a block
// whose last pointer is dropped is still reported, so no leak is hidden.
TEST(DynamicTls, ThreadLocalOnlyPointersAreReportedAndLostBlocksStillAre)
{
    void* library = dlopen("libdynamic_tls_block.so", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    g_keep = reinterpret_cast<Keep>(dlsym(library, "dynamic_tls_keep"));
    ASSERT_NE(g_keep, nullptr);

    EXPECT_EQ(leaks_found_in_child([] {
        std::promise<void> kept;
        std::thread([&kept] {
            g_keep(std::malloc(4000));
            kept.set_value();
            for (;;) {
                pause();
            }
        }).detach();
        kept.get_future().wait();
    }),
        1);
    // Made on a thread that has ended: no stale copy of the pointer stays in this thread's
    // registers or stack, where the check would still find it.
    EXPECT_EQ(leaks_found_in_child([] {
        std::thread([] {
            g_last = std::malloc(4000);
            g_last = nullptr;
        }).join();
    }),
        1);
    EXPECT_EQ(leaks_found_in_child([] {}), 0); // the check itself reports nothing else here
}
