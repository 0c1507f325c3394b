// A close request through the application driver over the program's own layers: the
// unsaved-changes question must not open hidden under a modal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../src/shell_delegate.h"
#include "app_test_support.h"
#include "application/translation.h"
#include "toolkit/application_driver.h"
#include "toolkit/platform.h"
#include "toolkit/widgets.h"
#include "ui/export_screens.h"

namespace orvel {
namespace {

// Lets the driver run without a window: calls do nothing or give a neutral answer, and the GPU
// slot is the same one on each request. Since request_exit has no effect, a quit shows up only in
// the driver's should_quit().
struct QuietPlatform final : PlatformServices {
  GpuContextSlot slot = std::make_shared<GpuContext>();
  GpuContextSlot gpu_context() override { return slot; }
  void start_text_input(std::optional<TextInputRect>) override {}
  void stop_text_input() override {}
  bool is_text_input_active() override { return false; }
  void set_cursor(std::uint8_t) override {}
  void set_window_title(std::string_view) override {}
  void reserved() override {}
  std::optional<std::string> clipboard_text() override { return std::nullopt; }
  bool set_clipboard_text(std::string_view) override { return true; }
  bool has_clipboard_text() override { return false; }
  void request_redraw() override {}
  void request_exit() override {}
};

// The layers still open (a closed one may linger while it fades out).
std::vector<std::string> layer_names(const ApplicationDriver& driver) {
  std::vector<std::string> names;
  for (const Layer& layer : driver.layers)
    if (layer.root && layer.lifecycle != 2) names.push_back(layer.name);
  return names;
}

TEST(CloseRequest, AQuestionRaisedUnderAModalClosesTheModalsAboveIt) {
  set_current_locale("en");
  struct Case {
    const char* name;
    bool unsaved;
    bool modal_open;
    bool quits;
    std::vector<std::string> layers_after;
  };
  // Opens the editor once just to read its layer name, so the expected list follows the real name.
  const std::string editor_layer = [] {
    FrameOutput out = open_export_profile_editor();
    return out.layer_ops.at(0).layer->name;
  }();
  // The lists run from bottom to top. The question layer is present even when it has nothing to
  // ask, so two layers are the minimum. In the last case no question is raised, so the modal stays
  // open while the driver quits.
  const Case cases[] = {
      {"unsaved, modal open", true, true, false, {"ui", "Document Controller Layer"}},
      {"unsaved, nothing open", true, false, false, {"ui", "Document Controller Layer"}},
      {"saved, modal open", false, true, true, {"ui", "Document Controller Layer", editor_layer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AppFixture fx;
    // One undo step is enough to make the document count as unsaved.
    if (c.unsaved) fx.editor().history.push(testing::fake_record("stroke"));
    OrvelApp& app = *fx.app;
    // A hand-driven clock keeps the run independent of real time: it starts at 1000 ms and, after
    // the 2 + 3 frames below, stands at 1080.
    std::shared_ptr<std::uint64_t> ms = std::make_shared<std::uint64_t>(1000);
    auto resources = main_window_resources(app);
    // Moving the pointer leaves the object where it is, so app stays valid, but fx.editor() must
    // not be called from here on. The driver is declared after the fixture and so is destroyed
    // before it, which the callback reading system_dark needs.
    ApplicationDriver driver(std::move(fx.app), main_window_layers(), std::move(resources),
                             [ms] { return Duration::from_millis(*ms); });
    connect_question_layer(app, driver);
    QuietPlatform platform;
    driver.set_display_scale(900 * 256, 700 * 256, 1.0f);
    const auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        *ms += 16;
        driver.update_frame(platform);
      }
    };
    if (c.modal_open) {
      // This only queues the layer; the frames below bring it in, so the count is taken after
      // them.
      driver.pending_layer_ops.push_back(std::move(open_export_profile_editor().layer_ops.at(0)));
    }
    frames(2);
    ASSERT_EQ(layer_names(driver).size(), c.modal_open ? 3u : 2u);

    driver.request_quit();
    frames(3);
    EXPECT_EQ(driver.should_quit(), c.quits);
    EXPECT_EQ(layer_names(driver), c.layers_after);
    // The question is the topmost thing shown: its layer builds the dialog.
    const Layer& questions = driver.layers[1];
    ASSERT_TRUE(questions.root);
    // The layer's root exists in every case, so its children tell whether a dialog was built.
    EXPECT_EQ(questions.root->children.empty(), c.quits);
  }
}

}  // namespace
}  // namespace orvel
