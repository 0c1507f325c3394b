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

// The address checker's runtime guesses the bounds of each thread-local block that a library
// loaded later (the GL driver) takes from the heap: for a block 16 bytes past a page start it
// takes the heap's own chunk header for bounds, and the leak check at exit then reads from a
// small address and dies ("Tracer caught signal 11"). Without that guess the leak check still
// scans those blocks: it counts what the dynamic linker allocates as reachable. The
// environment's options come after these and can set it back.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
