/*
 * Opens the WebGPU library at run time and fills a table of its entry points, once per process.
 * `load_webgpu` and `wgpu` share that one result: the first hands a failure back as an error, the
 * second calls `fatal`, so `load_webgpu` should run first.
 */
#include "webgpu/procs.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "base/fatal.h"

namespace orvel::webgpu {

namespace {

struct Loaded {
  Procs procs;
  std::string error;
  bool ok = false;
};

// A missing entry point ends the load with `ok` still false, which both accessors test before they
// hand out the table.
Loaded load_once() {
  Loaded loaded;
  const std::string path = webgpu_library_path();
  // The handle stays open for the life of the process: callbacks may run until exit.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    loaded.error = "Failed to load the WebGPU library " + path + ": " + (why ? why : "unknown error");
    return loaded;
  }
#define ORVEL_WEBGPU_LOAD(name, result, args)                                                  \
  loaded.procs.name = reinterpret_cast<result(*) args>(dlsym(library, "wgpu" #name));          \
  if (!loaded.procs.name) {                                                                    \
    loaded.error = "The WebGPU library " + path + " has no entry point wgpu" #name;            \
    return loaded;                                                                             \
  }
  ORVEL_WEBGPU_PROCS(ORVEL_WEBGPU_LOAD)
#undef ORVEL_WEBGPU_LOAD
  loaded.ok = true;
  return loaded;
}

// The static keeps the first outcome, a failure included, so changing ORVEL_WEBGPU_LIBRARY later
// has no effect.
const Loaded& loaded() {
  static const Loaded instance = load_once();
  return instance;
}

}  // namespace

std::string webgpu_library_path() {
  const char* chosen = std::getenv("ORVEL_WEBGPU_LIBRARY");
  // An empty variable counts as unset.
  if (chosen && *chosen) return chosen;
  return ORVEL_WEBGPU_DEFAULT_LIBRARY;
}

Result<const Procs*, std::string> load_webgpu() {
  const Loaded& l = loaded();
  if (!l.ok) return Err(l.error);
  return &l.procs;
}

const Procs& wgpu() {
  const Loaded& l = loaded();
  if (!l.ok) fatal("WebGPU library not loaded");
  return l.procs;
}

}  // namespace orvel::webgpu
