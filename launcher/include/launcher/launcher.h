#pragma once

// The process entry and the four application callbacks of the main-callback loop.

#include <memory>
#include <optional>

#include "filesys/persistent_file.h"

#include "sdl3/sdl3.h"
#include "toolkit/platform.h"

namespace orvel {

// Builds the application driver that init hands to the platform.
using DriverFactory = std::unique_ptr<PlatformApplication> (*)();
// Replaces the driver factory (tests); call before SDL_main.
void set_driver_factory(DriverFactory factory);

// Opens /dev/null onto any of descriptors 0, 1 and 2 that is closed. Run first in main:
// otherwise the next file or connection opened takes the free number, and console lines
// land inside a document being saved or in the display connection's stream.
void ensure_standard_descriptors();

// The document named by the second argument when it is an existing regular file (links
// followed). The path keeps its bytes: file names need not be UTF-8.
std::optional<PersistentFile> command_line_document(int argc, char* argv[]);

// The body of main: hands the arguments to the loop; 0 after a clean end, 1 after a failure.
int run_main(int argc, char** argv);

sdl3::AppResult app_init(void** appstate, int argc, char* argv[]);
sdl3::AppResult app_iterate(void* appstate);
sdl3::AppResult app_event(void* appstate, sdl3::Event* event);
void app_quit(void* appstate, sdl3::AppResult result);

}  // namespace orvel

// Entered once per process through the main-callback loop; a nested call is refused.
extern "C" int SDL_main(int argc, char* argv[]);
