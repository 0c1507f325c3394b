// The lit picture of the main window's 3D panel while a stroke is dragged over the demo: the
// frames of the stroke redraw only the rectangles whose material changed, and what they leave
// is the picture a whole redraw makes of the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "../../libs/gpu/tests/gpu_unavailable.h"
#include "core/state/tool/pending_paint.h"
#include "core/state/viewport/scene_encoder.h"
#include "headless_editor_window.h"

namespace orvel {
namespace {

// The largest difference of one channel between two pictures of the same size.
int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

std::size_t differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
    n += !std::equal(a.begin() + std::ptrdiff_t(i), a.begin() + std::ptrdiff_t(i) + 4, b.begin() + std::ptrdiff_t(i));
  return n;
}

TEST(PaintFrame, AStrokeRedrawsOnlyWhatItChangedAndLeavesTheWholeRedrawsPicture) {
  testing::HeadlessEditorWindow w;
  const bool opened = w.open(1920, 1080);
  if (!opened && w.no_device) ORVEL_GPU_UNAVAILABLE(w.error);
  ASSERT_TRUE(opened) << w.error;
  // Until the demo is framed and its panels have settled.
  for (int i = 0; i < 30; ++i) {
    w.frame(100);
    w.wait_for_device();
  }
  const std::array<float, 4> panel = w.scene_panel_rect();
  ASSERT_GT(panel[2], 0.0f);
  const float y = panel[1] + panel[3] * 0.5f;
  const auto x_at = [&](float t) { return panel[0] + panel[2] * (0.42f + 0.16f * t); };
  w.pointer(x_at(0), y, PointerPhase::Hover);
  w.frame();
  const std::vector<std::uint8_t> before = w.panel_picture(0);
  ASSERT_FALSE(before.empty());

  const std::uint64_t whole_before = scene_whole_redraw_count();
  w.pointer(x_at(0), y, PointerPhase::Down);
  w.frame();
  for (int i = 1; i <= 8; ++i) {
    w.pointer(x_at(float(i) / 8), y, PointerPhase::Drag);
    w.frame();
  }
  // The dabs land on the worker; the frames after it finished show them.
  pending_layer_paint().wait_idle();
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_EQ(scene_whole_redraw_count(), whole_before) << "a frame of the stroke redrew the whole picture";
  const std::vector<std::uint8_t> stroke = w.panel_picture(0);
  const std::size_t painted = differing_pixels(before, stroke);
  EXPECT_GT(painted, 100u) << "the stroke showed nothing";
  // A stroke across a tenth of the panel changes a band, not the panel.
  EXPECT_LT(painted, before.size() / 4 / 4);

  // After the end of the stroke, a picture drawn whole from the same material.
  w.pointer(x_at(1), y, PointerPhase::Up);
  w.frame();
  pending_layer_paint().wait_idle();
  w.frame();
  const std::vector<std::uint8_t> ended = w.panel_picture(0);
  w.editor().panel_view_states[0].scene_picture.clear();
  w.platform->redraw_requested = true;
  w.frame();
  EXPECT_GT(scene_whole_redraw_count(), whole_before);
  const std::vector<std::uint8_t> whole = w.panel_picture(0);
  // What the end of the stroke left over the kept picture is what the whole redraw shows.
  EXPECT_EQ(differing_pixels(ended, whole), 0u);
  EXPECT_GT(differing_pixels(before, whole), 100u) << "the stroke painted nothing: undo steps " << w.editor().history.undo.size();
  // The stroke's preview and the layer it leaves may round a texel a level or two apart; a
  // stale rectangle or a seam is far more.
  EXPECT_LE(largest_difference(stroke, whole), 3) << differing_pixels(stroke, whole) << " pixels differ";
}

}  // namespace
}  // namespace orvel
