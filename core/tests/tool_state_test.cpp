/*
 * Covers a tool's state from creation to destruction. make_tool_state builds one variant, and free
 * functions derive its kind, asset slots and stencil use from whichever tool it holds. An
 * interaction starts on a copy with fresh setting ids and empty runtime data, while asset names
 * share their storage with the original. The last tests drop states that own recorders or worker
 * threads, and check that queued jobs run, failures are reported and recorder folders vanish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/state/tool/builtin_presets.h"
#include "core/state/tool_preset.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

// Must be constexpr, because the result serves as a template argument of std::in_place_index
// further down.
constexpr std::size_t at(ToolVariant v) { return static_cast<std::size_t>(v); }

TEST(ToolState, KindOfEveryVariantFollowsTheGalleryOrder) {
  // Indexed by variant. Variant and kind numbers agree only for 0 to 2: the smudge brush is
  // variant 14 but kind 3, which pushes variants 3 to 13 up by one, so Fill is variant 13 and kind
  // 14. Casting one enum to the other would pick the wrong tool.
  const std::array<std::uint8_t, 15> expected = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 3};
  for (std::size_t v = 0; v < 15; ++v) {
    const ToolState state = make_tool_state(static_cast<ToolVariant>(v));
    EXPECT_EQ(state.value.index(), v);
    EXPECT_EQ(static_cast<std::uint8_t>(tool_kind(state)), expected[v]) << "variant " << v;
  }
  EXPECT_EQ(tool_kind(make_tool_state(ToolVariant::SmudgeBrush)), ToolKind::SmudgeBrush);
  EXPECT_EQ(static_cast<int>(ToolKind::SmudgeBrush), 3);
  EXPECT_EQ(static_cast<int>(tool_kind(make_tool_state(ToolVariant::Fill))), 14);
}

TEST(ToolState, FindByKindTakesTheFirstPresetOfTheKindAndSkipsPoisonedOnes) {
  const auto presets = builtin_brush_presets([](std::string_view key) { return std::string(key); });
  const SharedToolPreset smudge = find_tool_by_kind(presets, ToolKind::SmudgeBrush);
  ASSERT_TRUE(smudge);
  EXPECT_EQ((*smudge->read())->name, "preset.smudge");
  EXPECT_EQ((*find_tool_by_kind(presets, ToolKind::PaintBrush)->read())->name, "preset.lineart");

  // The poisoned preset is the first paint brush, so the search passes over it to the next of that
  // kind instead of failing.
  presets[0]->poison();
  EXPECT_EQ((*find_tool_by_kind(presets, ToolKind::PaintBrush)->read())->name, "preset.pencil");
  EXPECT_FALSE(find_tool_by_kind({}, ToolKind::Fill));
}

TEST(ToolState, AssetSlotCountsAndKinds) {
  // Indexed by variant, so the last entry is the smudge brush. A 0 also covers tools for which
  // asset_slots returns null.
  const std::array<std::size_t, 15> counts = {4, 4, 4, 2, 2, 0, 0, 2, 4, 4, 0, 0, 0, 3, 4};
  for (std::size_t v = 0; v < 15; ++v) {
    const ToolState state = make_tool_state(static_cast<ToolVariant>(v));
    const AssetSlots* slots = asset_slots(state);
    EXPECT_EQ(slots ? slots->count() : 0, counts[v]) << "variant " << v;
  }
  AssetSlots two(2);
  EXPECT_TRUE(two.set_slot(AssetSlotKind::StencilInfluence, AssetEntry{"mask.png"}));
  // A set of two has no place for a paint colour, so set_slot refuses it. holds is also false for
  // a slot that exists but is empty, as in the set of four below.
  EXPECT_FALSE(two.set_slot(AssetSlotKind::PaintColor, AssetEntry{"color.png"}));
  EXPECT_TRUE(two.holds(AssetSlotKind::StencilInfluence));
  EXPECT_FALSE(two.holds(AssetSlotKind::PaintColor));
  AssetSlots four(4);
  EXPECT_TRUE(four.set_slot(AssetSlotKind::BrushAlpha, AssetEntry{"tip.png"}));
  EXPECT_EQ(four.slot(AssetSlotKind::BrushAlpha)->name.view(), "tip.png");
  EXPECT_FALSE(four.holds(AssetSlotKind::PaintColor));
}

TEST(ToolState, UsesStencilTable) {
  struct Case {
    ToolVariant variant;
    bool use_stencil;
    bool stencil_slot;
    bool stencil_source;
    bool color_slot;
    bool expected;
  };
  // For a paint brush a stencil counts by either of two routes: the use flag with a filled stencil
  // slot, or a stencil colour source with a filled colour slot. The flag or the source alone is
  // not enough. Fill accepts just the first route, and the last two tools neither.
  const Case cases[] = {
      {ToolVariant::PaintBrush, true, true, false, false, true},
      {ToolVariant::PaintBrush, false, true, false, false, false},
      {ToolVariant::PaintBrush, true, false, true, false, false},  // stencil source, empty colour slot
      {ToolVariant::PaintBrush, false, false, true, true, true},
      {ToolVariant::Eraser, false, false, true, true, true},
      {ToolVariant::Stamp, false, false, true, true, true},
      {ToolVariant::Decal, true, true, false, false, true},
      {ToolVariant::Fill, false, false, true, true, false},  // only the stencil mask counts
      {ToolVariant::Fill, true, true, false, false, true},
      {ToolVariant::Gradient, true, true, false, false, true},
      {ToolVariant::SmudgeBrush, true, false, false, false, false},
      {ToolVariant::PixelPencil, true, true, true, true, false},
      {ToolVariant::Sampler, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    ToolState state = make_tool_state(c.variant);
    std::visit(
        [&](auto& tool) {
          // The requires checks let one lambda compile for every tool; a flag in the table has no
          // effect on a tool without that member.
          if constexpr (requires { tool.influence; }) tool.influence.use_stencil.value = c.use_stencil;
          if constexpr (requires { tool.kernel; }) {
            if (c.stencil_source) tool.kernel.paint_color_source.value = PaintColorSource::Stencil;
          }
        },
        state.value);
    if (AssetSlots* slots = asset_slots(state)) {
      if (c.stencil_slot) slots->set_slot(AssetSlotKind::StencilInfluence, AssetEntry{"s"});
      if (c.color_slot) slots->set_slot(AssetSlotKind::PaintColor, AssetEntry{"c"});
    }
    EXPECT_EQ(uses_stencil(state), c.expected) << "variant " << static_cast<int>(c.variant);
  }
}

TEST(ToolState, BeginCopyTakesFreshIdsAndStartsTheRuntimeEmpty) {
  FillTool fill;
  fill.kernel.blend_mode.value = model::BlendMode::Multiply;
  fill.influence.initial_triangles = {{1, 1}, {1, 2}};
  fill.visited.insert(7);
  fill.slots.set_slot(AssetSlotKind::PaintColor, AssetEntry{"paint.png"});
  ToolState rest(std::in_place_index<at(ToolVariant::Fill)>, std::move(fill));

  const ToolState copy = begin_interaction_copy(rest);
  const FillTool& original = rest.get<ToolVariant::Fill>();
  const FillTool& fresh = copy.get<ToolVariant::Fill>();
  EXPECT_EQ(fresh.kernel.blend_mode.value, model::BlendMode::Multiply);
  EXPECT_TRUE(fresh.influence.initial_triangles.empty());
  EXPECT_TRUE(fresh.visited.empty());
  EXPECT_TRUE(fresh.slots.slot(AssetSlotKind::PaintColor)->name.shares_storage_with(
      original.slots.slot(AssetSlotKind::PaintColor)->name));

  // One set collects the ids of both states. A copy that kept its n ids would give a set of n
  // against a count of 2n, so equality proves that no id repeats within or between them.
  std::set<std::uint64_t> ids;
  std::size_t count = 0;
  for_each_setting(original, [&](const SettingInfo&, const auto& v) {
    ids.insert(v.id.value);
    ++count;
  });
  for_each_setting(fresh, [&](const SettingInfo&, const auto& v) {
    ids.insert(v.id.value);
    ++count;
  });
  EXPECT_EQ(ids.size(), count);

  ShapeClipTool clip;
  clip.shape.lasso_points = {{1, 2}, {3, 4}};
  clip.outline = {{5, 6}};
  const ShapeClipTool clip_copy = begin_shape_clip_interaction(clip);
  EXPECT_EQ(clip_copy.shape.lasso_points, clip.shape.lasso_points);
  EXPECT_TRUE(clip_copy.outline.empty());
}

TEST(ToolState, DroppingACopyWithAnOpenRecorderRemovesItsFolder) {
  (void)testing::test_cache_folder();
  for (ToolVariant v : {ToolVariant::Fill, ToolVariant::PixelPencil, ToolVariant::SmudgeBrush}) {
    // Declared outside the block so the path can still be checked once the state and its recorder
    // are gone.
    std::filesystem::path folder;
    {
      ToolState state = make_tool_state(v);
      CanvasRecorder recorder(new_history_recorder("history.tool.fill"));
      auto made = create_recorder_directory(recorder.header);
      ASSERT_TRUE(made);
      folder = *made;
      std::visit(
          [&](auto& tool) {
            // The requires expression is not evaluated, so the recorder is moved once, by the call
            // itself.
            if constexpr (requires { tool.history.open(std::move(recorder)); }) tool.history.open(std::move(recorder));
          },
          state.value);
      ASSERT_TRUE(std::filesystem::exists(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << static_cast<int>(v);
  }
}

TEST(ToolState, DroppingABrushRunsItsQueuedJobsFirst) {
  // Outlives the brush, because the jobs hold a reference to it until the brush's destruction has
  // run them.
  std::atomic<int> done{0};
  {
    BrushSettings brush;
    brush.stroke = std::make_unique<PaintBrushWorker>();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(brush.stroke->send([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++done;
      }));
    }
  }
  EXPECT_EQ(done.load(), 3);
}

TEST(ToolState, DroppingABrushWhoseWorkerEndedReportsTheSendAndStillJoins) {
  std::filesystem::path folder;
  ::testing::internal::CaptureStderr();
  {
    ToolState state = make_tool_state(ToolVariant::PaintBrush);
    BrushSettings& brush = state.get<ToolVariant::PaintBrush>();
    brush.stroke = std::make_unique<PaintBrushWorker>();
    CanvasRecorder recorder(new_history_recorder("history.tool.paint_brush"));
    folder = create_recorder_directory(recorder.header).value();
    brush.stroke->recorder.open(std::move(recorder));
    ASSERT_TRUE(brush.stroke->send([] { throw std::runtime_error("texel out of range"); }));
    // The worker ends with the failing job; wait until it no longer takes messages.
    while (brush.stroke->send([] {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // A failed shutdown send must not skip the join, which is where the job's exception text comes
  // out.
  EXPECT_NE(err.find("paint brush worker shutdown send failed\n"), std::string::npos) << err;
  EXPECT_NE(err.find("paint brush worker join failed: \"texel out of range\""), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace orvel
