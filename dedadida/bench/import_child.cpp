// One side of the import comparison as its own small program, so that a whole-process figure
// holds that side's start-up alone and not the other side's libraries:
// import_child <format> <path> prints the peak resident memory; exit status 0 when it read triangles.
#include <cstdio>
#include <cstdlib>

#include "import_sides.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
#ifdef ORVEL_IMPORT_CHILD_ASSIMP
  const bool assimp = true;
#else
  const bool assimp = false;
#endif
  return orvel_bench::run_import_child(assimp, static_cast<orvel_bench::Format>(std::atoi(argv[1])), argv[2]);
}
