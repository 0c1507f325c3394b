#pragma once
// Reading a real window back from the X server and comparing it with a reference image.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/sdl3_platform.h"

namespace orvel::testing {

// The product and the GPU features every window test needs; set once per process.
void prepare_window_process();

struct X11Window {
  void* display = nullptr;  // Display*
  unsigned long window = 0;
};

X11Window x11_of(const WindowContext& context);

// Sizes the window to width x height at the screen's origin and waits until the platform
// sees the new size; false when it never does.
bool place_window(SDL3Application& platform, const X11Window& x, int width, int height);

// The window's top-left width x height pixels as opaque RGBA rows, top first.
std::vector<std::uint8_t> read_window(const X11Window& x, int width, int height);

// At most `tolerance` per channel from tests/goldens/<name>.png; ORVEL_UPDATE_GOLDENS rewrites it.
void expect_matches_golden(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& name,
                           int tolerance);

}  // namespace orvel::testing
