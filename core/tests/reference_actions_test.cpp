// Reference images through the dispatcher: import, layout, focus, visibility and deletion.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/reference_actions.h"
#include "dedadida/image_write.h"
#include "test_dir.h"
#include "notified_editor.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::ViewportSceneContent;

// Gives each test an editor and a temporary directory. Tests act through `send` and then read back
// panels, camera travel, images and messages, so they check what a dispatched message does to the
// whole editor.
struct Board : testing::NotifiedEditor {
  testing::TestDir dir;

  Board() { reset_document_runtime(editor); }

  // Fills the picture with one colour, so a test can check any single pixel. The texel count is
  // widened to `size_t` before the multiplication, which keeps it out of 32-bit arithmetic.
  PersistentFile image(const std::string& name, std::uint32_t w, std::uint32_t h, Vec4 texel) {
    return testing::write_test_png(dir / name, name, w, h, std::vector<Vec4>(std::size_t{w} * h, texel));
  }
  // Keeps panel order, so a comparison also catches panels that were swapped.
  std::vector<ViewportSceneContent> contents() const {
    std::vector<ViewportSceneContent> out;
    for (const auto& p : editor.model.layout.panels) out.push_back(p.content);
    return out;
  }
  // Where panel `k`'s camera is travelling to, when it travels.
  std::optional<Vec3> travel_target(std::size_t k) const {
    // `at` throws for a panel without a view state, so an empty result means the camera is not
    // travelling, not that the panel is missing.
    const auto* travel = std::get_if<ControlState::Travel>(&editor.panel_view_states.at(k).camera_controller.state.value);
    return travel ? std::optional<Vec3>(travel->target_origin) : std::nullopt;
  }
  const std::vector<model::ImageReference>& images() const { return editor.model.references.images; }
};

TEST(ReferenceActions, FirstImportSplitsTheViewAndFramesTheBoard) {
  Board b;
  const PersistentFile red = b.image("red.png", 4, 2, {1, 0, 0, 0.5f});
  b.send(M::ImportReferenceImage{red});

  EXPECT_EQ(b.contents(), (std::vector{ViewportSceneContent::Scene3d, ViewportSceneContent::ReferenceBoard}));
  EXPECT_EQ(b.editor.model.layout.distribution, model::PanelDistribution::Split);
  ASSERT_EQ(b.images().size(), 1u);
  // Valid only until the next import, which may move the vector's storage; nothing reads it after
  // the second `ImportReferenceImage`.
  const model::ImageReference& image = b.images()[0];
  EXPECT_EQ(image.name.str(), "red.png");
  EXPECT_EQ(image.resolution, (model::UVec2{4, 2}));
  EXPECT_TRUE(image.visible);
  EXPECT_EQ(image.scale, 1.0f);
  ASSERT_EQ(image.pixels.size(), 8u);
  // The last of the 4 x 2 texels. Alpha 0.5 scales red as well, and 0.5 * 255 = 127.5 rounds up to
  // 128.
  EXPECT_EQ(image.pixels[7], (model::U8Color{128, 0, 0, 128}));  // premultiplied
  // The centre of a 4 x 2 image placed at the origin.
  EXPECT_EQ(b.travel_target(1), (Vec3{2, 1, 0}));
  EXPECT_FALSE(b.travel_target(0));
  EXPECT_EQ(b.messages(), (std::vector<std::string>{"Reference image imported"}));

  // The board is shown already: the panels stay as they are, even after a swap.
  b.send(M::SwapPanels{});
  b.send(M::ImportReferenceImage{red});
  EXPECT_EQ(b.contents(), (std::vector{ViewportSceneContent::ReferenceBoard, ViewportSceneContent::Scene3d}));
  EXPECT_EQ(b.images().size(), 2u);
  // Column 1 starts at the image width plus a gap of 100, x = 104, and half the width more gives
  // 106.
  EXPECT_EQ(b.travel_target(0), (Vec3{106, 1, 0}));  // the second image, one column over
}

TEST(ReferenceActions, TheFourthImageLandsOnTheSecondRow) {
  Board b;
  const PersistentFile square = b.image("square.png", 512, 512, {0, 0, 1, 1});
  for (int i = 0; i < 4; ++i) b.send(M::ImportReferenceImage{square});
  ASSERT_EQ(b.images().size(), 4u);
  // Four images make two columns, so index 1 is column 1 of row 0: 512 + 100 = 612.
  EXPECT_EQ(b.images()[1].position, (model::Vec2f{612, 0}));
  // Index 3 is column 1 of row 1, which moves it by 612 on both axes.
  EXPECT_EQ(b.images()[3].position, (model::Vec2f{612, 612}));
}

TEST(ReferenceActions, AFileThatDoesNotLoadChangesNothing) {
  Board b;
  // The file exists but holds no image data, so the import fails on its contents and not on a
  // missing path.
  b.send(M::ImportReferenceImage{PersistentFile::file_system(b.dir.write("broken.png", "not an image"))});
  EXPECT_TRUE(b.images().empty());
  EXPECT_EQ(b.contents(), (std::vector{ViewportSceneContent::Scene3d}));
  EXPECT_EQ(b.messages(), (std::vector<std::string>{"Failed to import reference image"}));
}

TEST(ReferenceActions, DeletingLaysOutAgainAndAlwaysNotifies) {
  Board b;
  const PersistentFile small = b.image("small.png", 10, 10, {0, 1, 0, 1});
  for (int i = 0; i < 3; ++i) b.send(M::ImportReferenceImage{small});
  // Drops the three import messages, so the check below sees only what the deletions send.
  b.center->clear();

  b.send(M::DeleteReferenceImage{3});  // past the end: nothing
  EXPECT_EQ(b.images().size(), 3u);
  EXPECT_TRUE(b.messages().empty());

  b.send(M::DeleteReferenceImage{0});
  ASSERT_EQ(b.images().size(), 2u);
  // With three images in two columns this one stood at {0, 110}; two images still make two
  // columns, so index 1 is now in row 0.
  EXPECT_EQ(b.images()[1].position, (model::Vec2f{110, 0}));  // moved up from row 1
  b.send(M::DeleteReferenceImage{0});
  b.center->clear();
  // Deletes the last image. The log was cleared just before, so exactly one message must come from
  // this deletion.
  b.send(M::DeleteReferenceImage{0});
  EXPECT_TRUE(b.images().empty());  // the board stays, empty
  EXPECT_EQ(b.contents()[1], ViewportSceneContent::ReferenceBoard);
  EXPECT_EQ(b.messages(), (std::vector<std::string>{"Reference image deleted"}));
}

TEST(ReferenceActions, TogglingHidesTheImageAndFramesItsPlace) {
  Board b;
  const PersistentFile small = b.image("small.png", 10, 20, {0, 1, 0, 1});
  b.send(M::ImportReferenceImage{small});
  b.send(M::ImportReferenceImage{small});
  // The imports left this camera travelling. Setting it idle means the target checked below can
  // only come from the toggle.
  b.editor.panel_view_states[1].camera_controller.state.value = ControlState::Idle{};

  b.send(M::ToggleReferenceImageVisibility{0});
  EXPECT_FALSE(b.images()[0].visible);
  EXPECT_TRUE(b.images()[1].visible);
  // The centre of the 10 x 20 image at the origin: an image is framed even when the toggle has
  // just hidden it.
  EXPECT_EQ(b.travel_target(1), (Vec3{5, 10, 0}));

  b.send(M::ToggleReferenceImageVisibility{0});
  EXPECT_TRUE(b.images()[0].visible);

  // Focus: the board comes back when no panel shows it; an index past the end only shows it.
  b.send(M::SetPanelContent{1, ViewportSceneContent::Uv2d});
  b.send(M::FocusReferenceImage{7});
  EXPECT_EQ(b.contents(), (std::vector{ViewportSceneContent::Scene3d, ViewportSceneContent::ReferenceBoard}));
  b.send(M::FocusReferenceImage{1});
  // The second image starts at x = 10 + 100 = 110, and its centre lies 5 further right and 10 up.
  EXPECT_EQ(b.travel_target(1), (Vec3{115, 10, 0}));
}

TEST(ReferenceActions, PixelBytesRoundHalfAwayFromZeroAndClamp) {
  struct Case {
    std::array<float, 4> in;
    model::U8Color out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Traced through x * 255: 0.5 gives 127.5 and so 128, 0.498 gives 126.99 and so 127, 0.002 gives
  // 0.51 and so 1, 0.0019 gives 0.48 and so 0. Values outside 0..1 clamp to the ends, and NaN
  // becomes 0. Red stays 255 beside alpha 128, so this step does not multiply by alpha.
  for (const Case& c : {Case{{1, 0, 0, 0.5f}, {255, 0, 0, 128}}, Case{{-1, 2, nan, 0.498f}, {0, 255, 0, 127}},
                        Case{{0.002f, 0.0019f, 254.6f / 255, 1}, {1, 0, 255, 255}}}) {
    EXPECT_EQ(reference_pixel(c.in), c.out);
  }
}

}  // namespace
}  // namespace orvel
