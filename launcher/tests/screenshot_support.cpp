/*
 * Puts a window at a known size, reads its pixels back from the X server and compares them with a
 * stored PNG. The display pointer and window id taken from SDL's properties carry through the
 * later steps, so the X requests here go over SDL's own connection. A window has to be placed
 * before it is read, and the RGBA buffer from the read is what the comparison takes. Setting
 * ORVEL_UPDATE_GOLDENS turns that comparison into a write of the reference.
 */
#include "screenshot_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "gpu/main_gpu_features.h"
#include "product/product.h"
#include "sdl3/sdl3.h"
#include "toolkit/gpu_hooks.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel::testing {

void prepare_window_process() {
  static std::once_flag once;
  std::call_once(once, [] {
    set_product(orvel_product());
    set_main_gpu_features(startup_gpu_features());
  });
}

// Outside SDL's X11 video driver these properties do not exist, so the result holds a null display
// and window 0; callers check the display before using it.
X11Window x11_of(const WindowContext& context) {
  const sdl3::PropertiesID props = sdl3::GetWindowProperties(context.window());
  return {sdl3::GetPointerProperty(props, sdl3::PROP_WINDOW_X11_DISPLAY_POINTER, nullptr),
          static_cast<unsigned long>(sdl3::GetNumberProperty(props, sdl3::PROP_WINDOW_X11_WINDOW_NUMBER, 0))};
}

bool place_window(SDL3Application& platform, const X11Window& x, int width, int height) {
  auto* display = static_cast<Display*>(x.display);
  sdl3::SetWindowSize(platform.window->window(), width, height);
  XMoveResizeWindow(display, x.window, 0, 0, width, height);
  // Flushes the move and resize and waits until the server has handled them, so the polling below
  // does not race requests still in the buffer.
  XSync(display, False);
  // Up to 200 rounds with 10 ms of sleep between them, so it gives up after about two seconds.
  for (int i = 0; i < 200; ++i) {
    sdl3::Event event;
    while (sdl3::PollEvent(&event)) platform.handle_event(event);
    int w = 0, h = 0;
    sdl3::GetWindowSize(platform.window->window(), &w, &h);
    if (w == width && h == height) {
      platform.handle_resize();
      return true;
    }
    usleep(10 * 1000);
  }
  return false;
}

// XGetImage needs the rectangle to lie inside a viewable window on the screen, which is why the
// window is placed at the origin first. A null image gives an empty vector, which callers notice
// by its size.
std::vector<std::uint8_t> read_window(const X11Window& x, int width, int height) {
  auto* display = static_cast<Display*>(x.display);
  XSync(display, False);
  XImage* image = XGetImage(display, x.window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int xx = 0; xx < width; ++xx) {
      // Assumes red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x112233 becomes 0x11,
      // 0x22, 0x33. Alpha is set to 255 and not taken from the pixel.
      const unsigned long p = XGetPixel(image, xx, y);
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                               static_cast<std::uint8_t>(p), 255});
    }
  }
  XDestroyImage(image);
  return rgba;
}

// The ASSERT macros return from this function only, so the calling test carries on after a failure
// here.
void expect_matches_golden(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& name,
                           int tolerance) {
  const std::string path = std::string(ORVEL_LAUNCHER_GOLDEN_DIR) + "/" + name + ".png";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (std::getenv("ORVEL_UPDATE_GOLDENS")) {
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr)) << path;
    return;
  }
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << "missing golden " << path;
  // Replaces the file's own format before the buffer is sized, so libpng converts whatever was
  // stored to four bytes per pixel.
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, expected.data(), 0, nullptr)) << path;
  ASSERT_EQ(png.width, static_cast<unsigned>(width));
  ASSERT_EQ(png.height, static_cast<unsigned>(height));
  // Equal sizes keep the index into both buffers in range in the loop below.
  ASSERT_EQ(expected.size(), rgba.size());
  int worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const int d = std::abs(int{rgba[i]} - int{expected[i]});
    if (d > worst) {
      worst = d;
      worst_at = i;
    }
  }
  // Turns the byte index back into a pixel: at width 640, byte 2570 is pixel 642, reported as (2,
  // 1).
  EXPECT_LE(worst, tolerance) << name << ": pixel (" << (worst_at / 4) % width << ", " << worst_at / 4 / width << ")";
}

}  // namespace orvel::testing
