// gcc 12's sanitizer runtime guesses that a dynamic TLS block starting 16 bytes past a page
// boundary carries a glibc 2.19 header in front of it and takes the heap bytes there as the
// block's range; LeakSanitizer then crashes scanning that range at exit. Where a block lands
// depends on the heap, so this probe puts one there on purpose and stays alive until exit:
// the process ends cleanly only when the sanitizer options of the test stage avoid the guess.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <future>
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

}  // namespace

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
