#pragma once

namespace orvel {

// Makes failed writes fail instead of killing the process: SIGPIPE (a closed pipe or
// socket) and SIGXFSZ (a write past the file-size limit) are ignored, so the write
// returns EPIPE or EFBIG and the caller keeps the previous file and the unsaved work.
// Call once at the start of the program, before any thread is started. Ignored signals
// stay ignored across exec: a forked child gives them their default action before it runs
// another program.
void ignore_write_failure_signals();

}  // namespace orvel
