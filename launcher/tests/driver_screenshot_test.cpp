// The test view through the application driver, a real window and the GPU device, read back
// from the X server and compared with a reference image.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../toolkit/tests/test_delegate.h"
#include "gpu/main_gpu_features.h"
#include "product/product.h"
#include "sdl3/sdl3.h"
#include "toolkit/gpu_hooks.h"
#include "toolkit/sdl3_platform.h"
#include "xvfb_server.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

X11Window x11_of(const WindowContext& context) {
  const sdl3::PropertiesID props = sdl3::GetWindowProperties(context.window());
  return {static_cast<Display*>(sdl3::GetPointerProperty(props, sdl3::PROP_WINDOW_X11_DISPLAY_POINTER, nullptr)),
          static_cast<::Window>(sdl3::GetNumberProperty(props, sdl3::PROP_WINDOW_X11_WINDOW_NUMBER, 0))};
}

// The window's pixels as opaque RGBA rows, top first.
std::vector<std::uint8_t> read_window(const X11Window& x) {
  XSync(x.display, False);
  XImage* image = XGetImage(x.display, x.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{kWidth} * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int xx = 0; xx < kWidth; ++xx) {
      const unsigned long p = XGetPixel(image, xx, y);
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                               static_cast<std::uint8_t>(p), 255});
    }
  }
  XDestroyImage(image);
  return rgba;
}

// At most `tolerance` per channel from tests/goldens/<name>.png; ORVEL_UPDATE_GOLDENS rewrites it.
void expect_matches_golden(const std::vector<std::uint8_t>& rgba, const std::string& name, int tolerance) {
  const std::string path = std::string(ORVEL_LAUNCHER_GOLDEN_DIR) + "/" + name + ".png";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (std::getenv("ORVEL_UPDATE_GOLDENS")) {
    png.width = kWidth;
    png.height = kHeight;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr)) << path;
    return;
  }
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << "missing golden " << path;
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, expected.data(), 0, nullptr)) << path;
  ASSERT_EQ(png.width, static_cast<unsigned>(kWidth));
  ASSERT_EQ(png.height, static_cast<unsigned>(kHeight));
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
  EXPECT_LE(worst, tolerance) << name << ": pixel (" << (worst_at / 4) % kWidth << ", " << worst_at / 4 / kWidth
                              << ")";
}

TEST(DriverScreenshot, TheTestViewWithItsPopupOpen) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();
  set_product(orvel_product());
  set_main_gpu_features(startup_gpu_features());

  auto ms = std::make_shared<std::uint64_t>(1000);
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<test::Root>(test::test_view));
  auto owned = std::make_unique<ApplicationDriver>(std::make_unique<test::TestDelegate>(), std::move(layers),
                                                   test::test_resources(),
                                                   [ms] { return Duration::from_millis(*ms); });
  ApplicationDriver* driver = owned.get();
  SDL3Application platform("Orvel", std::move(owned), window_gpu_hooks());
  ASSERT_TRUE(platform.create());
  ASSERT_TRUE(platform.window);

  // A small window at the screen's origin: full-size frames are slow on a software device.
  const X11Window x = x11_of(*platform.window);
  ASSERT_NE(x.display, nullptr);
  sdl3::SetWindowSize(platform.window->window(), kWidth, kHeight);
  XMoveResizeWindow(x.display, x.window, 0, 0, kWidth, kHeight);
  XSync(x.display, False);
  for (int i = 0; i < 200; ++i) {
    sdl3::Event event;
    while (sdl3::PollEvent(&event)) platform.handle_event(event);
    int w = 0, h = 0;
    sdl3::GetWindowSize(platform.window->window(), &w, &h);
    if (w == kWidth && h == kHeight) break;
    usleep(10 * 1000);
  }
  platform.handle_resize();
  ASSERT_EQ(driver->window_size, (std::array<std::uint32_t, 2>{kWidth * 256, kHeight * 256}));

  auto run = [&] {
    *ms += 200;
    platform.iterate();
  };
  run();
  Node* open = nullptr;
  for (Node& child : driver->layers[0].root->children[0].children)
    if (child.id == node_id("open")) open = &child;
  ASSERT_NE(open, nullptr);
  InputEvent::Pointer press;
  press.x = (open->position[0] + open->size[0] / 2) / 256.0f;
  press.y = (open->position[1] + open->size[1] / 2) / 256.0f;
  press.pressure = 1.0f;
  press.phase = PointerPhase::Down;
  driver->handle_input_event(press, *platform.window);
  *ms += 20;
  InputEvent::Pointer release = press;
  release.phase = PointerPhase::Up;
  driver->handle_input_event(release, *platform.window);
  for (int i = 0; i < 3; ++i) run();
  ASSERT_EQ(driver->layers.size(), 2u);
  EXPECT_FALSE(driver->layers[1].shapes.has_running_tracks());

  platform.window->redraw_requested = true;
  run();
  EXPECT_TRUE(driver->renderer.last_frame.presented);
  const std::vector<std::uint8_t> pixels = read_window(x);
  ASSERT_EQ(pixels.size(), std::size_t{kWidth} * kHeight * 4);
  expect_matches_golden(pixels, "driver_test_view", 8);
}

}  // namespace
}  // namespace orvel
