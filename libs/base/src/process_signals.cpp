/*
 * Sets two write-related signals to be ignored for the whole process.
 */
#include "base/process_signals.h"

#include <csignal>

namespace orvel {

void ignore_write_failure_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace orvel
