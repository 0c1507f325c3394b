#pragma once

#include <cstddef>

namespace orvel {

// Asks the system to back a large buffer that has not been touched yet with huge pages, so that
// writing it first takes a few page faults instead of one per 4 KiB. Does nothing below 2 MiB or
// where the system has no such advice.
void advise_huge_pages(void* data, std::size_t bytes);

// Asks the system to back a large buffer that is about to be written whole with memory now, in
// one call, rather than one page fault per page as it is first written (each fault is a trap,
// and a costly one under virtualisation). Call it only for bytes that will all be written.
// Also advises huge pages. Does nothing below 256 KiB or where the system cannot do it.
void prepare_fresh_memory(void* data, std::size_t bytes);

}  // namespace orvel
