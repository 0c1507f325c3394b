#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "base/memory_reuse.h"
#include "base/process_signals.h"
#include "launcher/launcher.h"

namespace {

// About what the first frame takes of the heap (the first-start document, the software GPU
// driver's targets and staging buffers), a sixteenth of the memory at most on a small machine.
std::size_t heap_backed_ahead() {
  std::size_t bytes = std::size_t{512} << 20;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) bytes = std::min(bytes, static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) / 16);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  orvel::keep_freed_memory_for_reuse();
  // Backed ahead, the first frame's memory is not faulted in page by page.
  orvel::back_heap_ahead(heap_backed_ahead());
  orvel::ensure_standard_descriptors();
  orvel::ignore_write_failure_signals();
  return orvel::run_main(argc, argv);
}
