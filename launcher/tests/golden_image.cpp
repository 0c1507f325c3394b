/*
 * Compares a captured window with a reference PNG kept on disk, and decides when a window is
 * settled enough to capture. Images travel as packed RGBA bytes, and an empty pixel buffer is the
 * shared sign of failure, so callers test that rather than catch an error.
 */
#include "golden_image.h"

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace orvel::testing {

bool write_png(const std::string& path, const WindowImage& image) {
  if (image.rgba.empty()) return false;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

WindowImage read_png(const std::string& path) {
  WindowImage out;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return out;
  // Set after the header is read, because that call fills in the file's own format; PNG_IMAGE_SIZE
  // and the conversion in the finishing call both depend on it.
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.rgba = std::move(rgba);
  return out;
}

::testing::AssertionResult matches_golden(const WindowImage& image, const std::string& golden_dir,
                                          const std::string& name, int tolerance, std::size_t outliers) {
  const std::string path = golden_dir + "/" + name + ".png";
  // Only the variable's presence counts, whatever its value, and no comparison is made in this
  // mode.
  if (std::getenv("ORVEL_UPDATE_GOLDENS")) {
    if (write_png(path, image)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot write " << path;
  }
  const WindowImage expected = read_png(path);
  if (expected.rgba.empty()) return ::testing::AssertionFailure() << "missing golden " << path;
  if (expected.width != image.width || expected.height != image.height) {
    return ::testing::AssertionFailure() << name << ": " << image.width << " x " << image.height << " against "
                                         << expected.width << " x " << expected.height;
  }
  std::size_t over = 0;
  int worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t p = 0; p + 3 < image.rgba.size(); p += 4) {
    int d = 0;
    // A pixel's difference is its largest one among red, green and blue; alpha is left out. With
    // tolerance 2, differences of 1, 3 and 0 give 3, one pixel over.
    for (std::size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{image.rgba[p + c]} - int{expected.rgba[p + c]}));
    if (d > tolerance) ++over;
    if (d > worst) {
      worst = d;
      // Kept as a pixel index: at width 100, index 250 is reported as (50, 2).
      worst_at = p / 4;
    }
  }
  if (over <= outliers) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << over << " pixels differ by more than " << tolerance
                                       << ", the most (" << worst << ") at (" << worst_at % image.width << ", "
                                       << worst_at / image.width << ")";
}

namespace {

// A window not drawn yet is one colour.
bool drawn(const WindowImage& image) {
  // Compares each later pixel's colour with the first; an empty image counts as not drawn.
  for (std::size_t p = 4; p + 3 < image.rgba.size(); p += 4) {
    if (!std::equal(&image.rgba[p], &image.rgba[p] + 3, &image.rgba[0])) return true;
  }
  return false;
}

}  // namespace

WindowImage capture_when_idle(const char* title, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  WindowImage last = capture_window(title);
  // The bound is checked before each one-second wait, so the call can outlast it by a wait and a
  // capture.
  while (std::chrono::steady_clock::now() < until) {
    usleep(1000 * 1000);
    WindowImage next = capture_window(title);
    if (drawn(next) && next.width == last.width && next.rgba == last.rgba) return next;
    last = std::move(next);
  }
  return {};
}

}  // namespace orvel::testing
