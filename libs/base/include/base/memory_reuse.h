#pragma once

namespace orvel {

// Makes the allocator keep freed memory for later allocations instead of handing it back to the
// system: by default blocks over 32 MiB are mapped and unmapped one by one, so every stage of a
// large import writes fresh pages, which the system must zero first. Call it once, at program
// start, before any other thread runs. Does nothing where the allocator has no such settings.
void keep_freed_memory_for_reuse();

}  // namespace orvel
