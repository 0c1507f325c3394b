#include <cstddef>

#include "base/memory_reuse.h"
#include "base/process_signals.h"
#include "launcher/launcher.h"

int main(int argc, char** argv) {
  orvel::keep_freed_memory_for_reuse();
  // The first frame alone takes more heap than this (the first-start document, the software GPU
  // driver's targets and staging buffers); backed ahead, it is not faulted in page by page.
  orvel::back_heap_ahead(std::size_t{256} << 20);
  orvel::ensure_standard_descriptors();
  orvel::ignore_write_failure_signals();
  return orvel::run_main(argc, argv);
}
