#pragma once

#include <cstddef>

namespace orvel {

// Makes the allocator keep freed memory for later allocations instead of handing it back to the
// system: by default blocks over 32 MiB are mapped and unmapped one by one, so every stage of a
// large import writes fresh pages, which the system must zero first. Call it once, at program
// start, before any other thread runs. Does nothing where the allocator has no such settings.
void keep_freed_memory_for_reuse();

// Backs the next `bytes` of the allocator's heap with memory now, in one step and on huge pages
// where the system has them, and leaves them free for later allocations. Memory the program
// cannot advise itself (a software GPU driver's textures and buffers) is then not faulted in
// one 4 KiB page at a time. Call it after keep_freed_memory_for_reuse(), on the main thread.
void back_heap_ahead(std::size_t bytes);

}  // namespace orvel
