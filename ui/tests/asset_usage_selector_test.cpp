/*
 * Tests the popup that offers the ways to use a picked asset, from its entry list to the messages
 * its buttons send. Entry bytes are checked first straight from an asset kind and a tool's slots,
 * then as labels in a list built over an editor state whose active tool supplies those slots. The
 * later tests follow the control path: the pick callback opens a layer holding the selector, and
 * each button there carries one message and one close operation. The docked browser is checked for
 * tiles that open that same layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/tool_preset.h"
#include "core/state/use_asset_action.h"
#include "support/editor_state_builder.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "toolkit/texture_view.h"
#include "toolkit/view_test_kit.h"
#include "ui/asset_usage_selector.h"

namespace orvel {
namespace {

using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::widgets_in;

constexpr std::uint8_t kSep = kAssetUsageSeparator;
constexpr std::uint8_t u(AssetUsage usage) { return static_cast<std::uint8_t>(usage); }

// The path and number are the same for every kind, so differences in what is offered come from the
// kind alone. The docked browser test registers a texture under the same 77.
AssetEntry asset_of_kind(std::uint8_t kind) { return AssetEntry{"lib/rust.png", 77, static_cast<AssetKind>(kind)}; }

SharedToolPreset tool(ToolVariant variant) { return make_shared_tool_preset(make_tool_state(variant), {}); }

// What the popup shows, top to bottom: a label per usage button, "-" per separator.
std::vector<std::string> shown(const std::optional<Node>& list) {
  std::vector<std::string> out;
  // An absent list reads as an empty vector, so a comparison with expected labels fails normally
  // instead of dereferencing nothing.
  if (!list) return out;
  for (const Node& child : list->children.at(0).children) {
    if (dynamic_cast<const Separator*>(child.widget.get())) {
      out.push_back("-");
      continue;
    }
    // The cast is to a reference, so a row whose first child is not a label throws std::bad_cast
    // and fails the test rather than being skipped.
    out.push_back(*dynamic_cast<const Label&>(*child.children.at(0).widget).text);
  }
  return out;
}

TEST(AssetUsageSelector, OffersTheUsesOfTheAssetKindAndTheToolsSlots) {
  using U = AssetUsage;
  // Deliberately not in the order of the results: for kind 0 the slots 2, 3, 0, 1 come out as
  // usages 1, 0, 3, 2, so the offered order does not follow the slot order.
  const std::vector<std::uint8_t> four{2, 3, 0, 1};
  struct Case {
    std::uint8_t kind;
    std::vector<std::uint8_t> slots;
    std::vector<std::uint8_t> offered;
  };
  // Separators stand only between groups that have entries. Kind 3 with slots 2 and 3 gets New
  // Layer alone, with no trailing separator; adding slots 0 and 1 brings a separator and Paint
  // Color.
  const Case cases[] = {
      {0, four, {u(U::ImageReference), kSep, u(U::BrushAlpha), u(U::PaintColor), u(U::TriplanarInfluence),
                 u(U::StencilInfluence)}},
      {1, four, {u(U::ImageReference), kSep, u(U::NewLayer), kSep, u(U::PaintColor)}},
      {2, four, {u(U::ViewportHdri)}},
      {0, {}, {u(U::ImageReference)}},
      {1, {}, {u(U::ImageReference), kSep, u(U::NewLayer)}},
      {3, {2, 3}, {u(U::NewLayer)}},
      {3, four, {u(U::NewLayer), kSep, u(U::PaintColor)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(asset_usage_entries(static_cast<AssetKind>(c.kind), c.slots), c.offered) << int(c.kind);

  // The same through the popup, over the active tool of an editor state.
  EditorApp brush(EditorStateBuilder().tool(tool(ToolVariant::PaintBrush)).build());
  AssetUsageSelector selector(asset_of_kind(0));
  EXPECT_EQ(shown(build_asset_usage_list(selector, brush.as_any())),
            (std::vector<std::string>{"New Image Reference", "-", "Brush Alpha", "Paint Color", "Triplanar Influence",
                                      "Stencil Influence"}));
  EditorApp sampler(EditorStateBuilder().tool(tool(ToolVariant::Sampler)).build());
  EXPECT_EQ(shown(build_asset_usage_list(selector, sampler.as_any())),
            (std::vector<std::string>{"New Image Reference"}));
  EditorApp no_tool(EditorStateBuilder().build());
  AssetUsageSelector hdr(asset_of_kind(2));
  EXPECT_EQ(shown(build_asset_usage_list(hdr, no_tool.as_any())), (std::vector<std::string>{"Set as Viewport HDRI"}));
}

TEST(AssetUsageSelector, ABusyToolLockLeavesTheSlotUsesOutForThatFrame) {
  SharedToolPreset brush = tool(ToolVariant::PaintBrush);
  EditorApp app(EditorStateBuilder().tool(brush).build());
  AssetUsageSelector selector(asset_of_kind(1));
  {
    // The guard holds the tool's write lock until the block ends, on this same thread, so building
    // the list must give up on the lock instead of waiting for it.
    auto writer = brush->write();
    ASSERT_TRUE(writer);
    EXPECT_EQ(shown(build_asset_usage_list(selector, app.as_any())),
              (std::vector<std::string>{"New Image Reference", "-", "New Layer"}));
  }
  // With the lock released, the same selector shows the slot uses again: nothing from the busy
  // frame is kept.
  EXPECT_EQ(shown(build_asset_usage_list(selector, app.as_any())),
            (std::vector<std::string>{"New Image Reference", "-", "New Layer", "-", "Paint Color"}));
  // A poisoned lock counts like a busy one: three rows remain (two uses and a separator) instead
  // of five.
  brush->poison();
  EXPECT_EQ(shown(build_asset_usage_list(selector, app.as_any())).size(), 3u);
}

TEST(AssetUsageSelector, EachChoiceSendsOneUseAssetAndClosesThePopup) {
  const AssetEntry picked = asset_of_kind(0);
  const std::optional<FrameOutput> opened = (*asset_usage_pick_callback())(picked);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->layer_ops.size(), 1u);
  const Layer& layer = *opened->layer_ops[0].layer;
  EXPECT_EQ(layer.name, "asset_usage_selector");
  EXPECT_EQ(layer.animation_timing, (std::array{0.05f, 0.05f, 0.15f}));
  EXPECT_EQ(dynamic_cast<const AssetUsageSelector&>(*layer.root_widget).asset, picked);

  EditorApp app(EditorStateBuilder().tool(tool(ToolVariant::PaintBrush)).build());
  testkit::ViewHarness harness(layer.root_widget->clone_box(), 400, 400);
  // Must be set before the rebuild, since the selector builds its rows from the application's
  // editor state.
  harness.app = &app;
  harness.rebuild();
  std::vector<std::uint8_t> sent;
  for (Button* button : widgets_in<Button>(harness.root())) {
    const FrameOutput& out = button->prepared_output();
    ASSERT_EQ(out.messages.size(), 1u);
    ASSERT_EQ(out.layer_ops.size(), 1u);
    EXPECT_EQ(out.layer_ops[0].kind, LayerOp::kClose);
    const auto* use = message_as<AppMessage>(*out.messages[0])->get_if<AppMessage::UseAsset>();
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->asset, picked);
    sent.push_back(use->usage);
  }
  // Top to bottom, the labels checked in the first test: 5 is New Image Reference, then 1 Brush
  // Alpha, 0 Paint Color, 3 Triplanar Influence, 2 Stencil Influence. The separator is no button
  // and sends nothing.
  EXPECT_EQ(sent, (std::vector<std::uint8_t>{5, 1, 0, 3, 2}));
}

TEST(AssetUsageSelector, TheDockedBrowserScrollsTwoRowsSidewaysAndEveryTileOpensTheSelector) {
  EditorState state = EditorStateBuilder().build();
  state.asset_manager->directories.push_back(AssetDirectory{
      AssetDirectory::Loaded{asset_of_kind(1)}, "Lib", std::make_shared<const std::filesystem::path>("/lib")});
  state.asset_manager->thumbnails.textures().borrow_mut()->emplace(77, std::make_shared<const TextureResource>());
  Node browser = docked_asset_browser(state);

  EXPECT_EQ(widgets_in<ScrollContainer>(browser).back()->vertical, 0);
  const std::vector<Grid*> grids = widgets_in<Grid>(browser);
  ASSERT_EQ(grids.size(), 1u);
  // Lines of two filled column by column give two rows, so further tiles extend sideways.
  EXPECT_EQ(grids[0]->line_length, 2u);
  EXPECT_EQ(grids[0]->column_major, 1);
  const std::vector<Button*> buttons = widgets_in<Button>(browser);
  const auto opens_selector = [](const Button* b) {
    const FrameOutput& out = b->prepared_output();
    // The size and pointer checks come first, as buttons without a layer operation are also passed
    // through here.
    return out.layer_ops.size() == 1 && out.layer_ops[0].layer && out.layer_ops[0].layer->name == "asset_usage_selector";
  };
  // The library holds one asset, so exactly one button may open the selector.
  EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), opens_selector), 1);
  const auto closes = [](const Button* b) {
    const FrameOutput& out = b->prepared_output();
    return out.messages.size() == 1 &&
           *message_as<AppMessage>(*out.messages[0]) == AppMessage(AppMessage::SetAssetBrowserOpen{false});
  };
  EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), closes), 1);
}

// Kind 0 offers an image reference even without tool slots, so an empty tree here comes from the
// missing editor state, not from the asset.
TEST(AssetUsageSelector, ShowsNothingOutsideTheEditor) {
  testkit::ViewHarness harness(std::make_unique<AssetUsageSelector>(asset_of_kind(0)), 400, 400);
  harness.frame();  // the harness's own application holds no editor state
  EXPECT_TRUE(harness.root().children.empty());
}

}  // namespace
}  // namespace orvel
