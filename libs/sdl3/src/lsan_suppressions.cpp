// Leak-checker configuration for programs that use the layer (linked into the tests and,
// in sanitizer builds, into the program): allocations that SDL2 and the desktop libraries
// it loads keep until the process ends (per-thread error text, D-Bus and X11 connection
// caches, and the X errors a GPU driver's own connection queues when the window is
// destroyed under it) are not leaks of ours. Not part of the library itself.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\n"
         "leak:libdbus-1\n"
         "leak:libX11\n"
         "leak:libxcb\n";
}
