// A library with a small thread-local block of its own; loaded with dlopen, every thread gets
// the block from malloc the first time it touches it.
extern "C" void* dynamic_tls_block_address()
{
    alignas(16) static thread_local char block[16];
    return block;
}

// Keeps one pointer in the calling thread's block and nowhere else.
extern "C" void dynamic_tls_keep(void* pointer)
{
    static thread_local void* kept;
    kept = pointer;
}
