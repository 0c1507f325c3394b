/*
 * Prepares the process's descriptors and signals before run_main takes over.
 */
#include "base/process_signals.h"
#include "launcher/launcher.h"

int main(int argc, char** argv) {
  orvel::ensure_standard_descriptors();
  orvel::ignore_write_failure_signals();
  return orvel::run_main(argc, argv);
}
