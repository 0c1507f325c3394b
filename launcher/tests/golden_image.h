#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "xvfb_server.h"

namespace orvel::testing {

// Writes the image as an RGBA PNG; false when the file cannot be written.
bool write_png(const std::string& path, const WindowImage& image);
// The PNG at `path` as RGBA rows; empty when it cannot be read.
WindowImage read_png(const std::string& path);

// Whether `image` is the reference `golden_dir`/`name`.png: every channel within `tolerance`
// except on at most `outliers` pixels (text edges may round differently from run to run).
// With ORVEL_UPDATE_GOLDENS set the reference is rewritten instead.
::testing::AssertionResult matches_golden(const WindowImage& image, const std::string& golden_dir,
                                          const std::string& name, int tolerance, std::size_t outliers = 0);

// The titled window once it draws nothing new: drawn, and two captures a second apart are equal.
// Empty when that does not happen within `bound`.
WindowImage capture_when_idle(const char* title, std::chrono::milliseconds bound);

}  // namespace orvel::testing
