// The settings modal through the application driver, a real window and the GPU device, on
// its system page and then on its keymap page, compared with reference images.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../toolkit/tests/test_delegate.h"
#include "application/translation.h"
#include "gpu/main_gpu_features.h"
#include "product/product.h"
#include "screenshot_support.h"
#include "toolkit/button.h"
#include "toolkit/gpu_hooks.h"
#include "toolkit/label.h"
#include "toolkit/sdl3_platform.h"
#include "toolkit/widgets.h"
#include "ui/settings_modal.h"
#include "xvfb_server.h"

namespace orvel {
namespace {

// The reference images must have exactly this size, since the comparison checks both dimensions.
constexpr int kWidth = 640;
constexpr int kHeight = 440;

// The first button holding a label with this text.
Node* button_showing(Node& node, std::string_view text) {
  // Searches depth first and returns the outermost matching button. One without the text does not
  // end the search: its children are still tried as buttons of their own.
  if (dynamic_cast<Button*>(node.widget.get())) {
    // A std::function because the lambda calls itself.
    std::function<bool(Node&)> shows = [&](Node& n) {
      if (const auto* label = dynamic_cast<Label*>(n.widget.get()); label && *label->text == text) return true;
      for (Node& child : n.children)
        if (shows(child)) return true;
      return false;
    };
    if (shows(node)) return &node;
  }
  for (Node& child : node.children)
    if (Node* found = button_showing(child, text)) return found;
  return nullptr;
}

// Runs on a fake clock and a private X server, so the frames do not depend on real time or on the
// user's desktop. The server is declared first and so outlives the window that is connected to it.
TEST(SettingsModalScreenshot, TheSystemPageAndTheKeymapPage) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();
  testing::prepare_window_process();
  set_current_locale("en");

  // The modal layer over an empty main layer, as the launcher opens it.
  FrameOutput opened = open_settings_modal(settings::make_shared_settings({}), 0);
  // Layer 0 is the empty main layer and layer 1 the modal; the lookups further down rely on that
  // order.
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<Empty>());
  layers.push_back(std::move(*opened.layer_ops.at(0).layer));
  auto delegate = std::make_unique<test::TestDelegate>();
  delegate->theme = std::make_shared<Theme>(dark_theme_record());
  // Shared between the driver's clock and this test, which moves time on by hand; it stands still
  // between steps.
  auto ms = std::make_shared<std::uint64_t>(1000);
  auto owned = std::make_unique<ApplicationDriver>(std::move(delegate), std::move(layers), test::test_resources(),
                                                   [ms] { return Duration::from_millis(*ms); });
  // Kept because ownership moves into the platform on the next line; valid as long as the platform
  // lives.
  ApplicationDriver* driver = owned.get();
  SDL3Application platform("Orvel", std::move(owned), window_gpu_hooks());
  ASSERT_TRUE(platform.create());
  ASSERT_TRUE(platform.window);
  const testing::X11Window x = testing::x11_of(*platform.window);
  ASSERT_NE(x.display, nullptr);
  ASSERT_TRUE(testing::place_window(platform, x, kWidth, kHeight));

  auto run = [&] {
    *ms += 200;
    platform.iterate();
  };
  // Four iterations move the clock on by 800 ms before the pixels are read, which gives the page
  // time to settle.
  auto shoot = [&](const std::string& golden) {
    for (int i = 0; i < 3; ++i) run();
    // Asks for a redraw even if nothing changed, so the last iteration has a frame to present and
    // the check below looks at that one.
    platform.window->redraw_requested = true;
    run();
    EXPECT_TRUE(driver->renderer.last_frame.presented);
    const std::vector<std::uint8_t> pixels = testing::read_window(x, kWidth, kHeight);
    // Stops an empty or short read before the comparison; a failure leaves only this lambda, not
    // the test.
    ASSERT_EQ(pixels.size(), std::size_t{kWidth} * kHeight * 4);
    testing::expect_matches_golden(pixels, kWidth, kHeight, golden, 8);
  };
  run();
  ASSERT_EQ(driver->layers.size(), 2u);
  shoot("settings_modal_system");

  Node* keymap = button_showing(*driver->layers[1].root, "Keymap");
  ASSERT_NE(keymap, nullptr);
  InputEvent::Pointer press;
  // Layout positions are in 1/256 pixel while pointer events use pixels: a button at 25600 with
  // size 5120 has its centre at (25600 + 2560) / 256 = 110.
  press.x = (keymap->position[0] + keymap->size[0] / 2) / 256.0f;
  press.y = (keymap->position[1] + keymap->size[1] / 2) / 256.0f;
  press.pressure = 1.0f;
  press.phase = PointerPhase::Down;
  // Input goes straight to the driver, not through X or SDL, so the release can follow after
  // exactly 20 ms of the fake clock.
  driver->handle_input_event(press, *platform.window);
  *ms += 20;
  InputEvent::Pointer release = press;
  release.phase = PointerPhase::Up;
  driver->handle_input_event(release, *platform.window);
  shoot("settings_modal_keymap");
  // Checks the page itself besides the image; the reference cast throws if the layer's root is no
  // longer the modal's view.
  EXPECT_EQ(dynamic_cast<SettingsModalView&>(*driver->layers[1].root->widget).page, SettingsPageIndex::Keymap);
}

}  // namespace
}  // namespace orvel
