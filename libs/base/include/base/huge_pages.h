#pragma once

#include <cstddef>

namespace orvel {

// Asks the system to back a large buffer that has not been touched yet with huge pages, so that
// writing it first takes a few page faults instead of one per 4 KiB. Does nothing below 2 MiB or
// where the system has no such advice.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace orvel
