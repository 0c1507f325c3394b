// Allocations that SDL2 and the desktop libraries it loads keep until the process ends
// (per-thread error text, D-Bus and X11 connection caches) are not leaks of ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\n"
         "leak:libdbus-1\n"
         "leak:libX11\n";
}
