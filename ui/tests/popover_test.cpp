/*
 * Checks three overlays: the popover, the settings modal and the camera controls popup. Opening
 * one yields a FrameOutput with layer operations, and the tests inspect those operations and the
 * layers they carry without an application running them. Where sizes or children matter, the
 * content is built against an app that holds an editor state, because the popover view stays empty
 * without one. Reference counts show who shares the content builder and the settings, and for how
 * long.
 */
#include <gtest/gtest.h>

#include <memory>

#include "application/translation.h"
#include "support/editor_state_builder.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "ui/popover.h"
#include "ui/settings_modal.h"
#include "ui/status_bar.h"

namespace orvel {
namespace {

using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::widgets_in;

// Content of a fixed size: 120 x 40 px.
PopoverContent fixed_content() {
  // The function is held by a shared pointer, so views made from the same content share one
  // builder. It ignores the editor state, which keeps the size predictable.
  return std::make_shared<const std::function<Node(const EditorState&)>>([](const EditorState&) {
    Node node(std::make_unique<Empty>());
    // Sizes are in 1/256 px, so 40 * 256 is 40 px. Giving the minimum and the preferred size the
    // same value fixes the size.
    node.min_override = node.preferred_override = Size2{120 * 256, 40 * 256};
    return std::move(node).with_id("content");
  });
}

TEST(Popover, OpensAPopupLayerWhosePanelTakesTheContentsHeightWhenGivenZero) {
  // Asks for a width of 300 and a height of 0, which leaves the height to the content.
  const FrameOutput out = open_popover(fixed_content(), 300, 0);
  ASSERT_EQ(out.layer_ops.size(), 1u);
  const Layer& layer = *out.layer_ops[0].layer;
  EXPECT_EQ(layer.name, "popover");
  EXPECT_EQ(layer.animation_timing, (std::array{0.05f, 0.05f, 0.15f}));
  EXPECT_FALSE(layer.backdrop.has_value());

  EditorApp app(EditorStateBuilder().build());
  // The harness gets a clone because the layer in out still owns the original view.
  testkit::ViewHarness harness(layer.root_widget->clone_box(), 800, 600);
  // Must be set before the rebuild, or the view finds no editor state and builds no children.
  harness.app = &app;
  harness.rebuild();
  Node& root = harness.root();
  ASSERT_EQ(root.children.size(), 1u);
  const testkit::RectPx panel = testkit::rect_px(root.children[0]);
  const testkit::RectPx content = testkit::rect_px(*harness.find("content"));
  // The padding is measured from the layout and not written as a number. With 8 px, for example,
  // the panel would have to be 40 + 2 * 8 = 56 px high.
  const float padding = content.y - panel.y;
  EXPECT_GT(padding, 0.0f);
  EXPECT_FLOAT_EQ(panel.height, content.height + 2 * padding);
  EXPECT_FLOAT_EQ(content.height, 40.0f);
  // The content is 120 px wide, so this shows that the requested width holds even when the content
  // needs less.
  EXPECT_GE(panel.width, 300.0f);
}

// Covers the view without an editor state, and a clone that has to work after its original is
// gone.
TEST(Popover, ShowsNothingForAnotherApplicationStateAndClonesShareTheBuilder) {
  testkit::ViewHarness harness(std::make_unique<PopoverContentView>(fixed_content(), 300, 0), 800, 600);
  harness.frame();  // the harness's own application holds no editor state
  EXPECT_TRUE(harness.root().children.empty());

  auto view = std::make_unique<PopoverContentView>(fixed_content(), 300, 0);
  auto copy = view->clone_box();
  // One reference is held by the view and one by its clone, so cloning shares the function instead
  // of copying it.
  EXPECT_EQ(view->builder.use_count(), 2);
  // Destroying the original first proves that the clone keeps the builder alive by itself.
  view.reset();
  EditorApp app(EditorStateBuilder().build());
  auto* kept = dynamic_cast<PopoverContentView*>(copy.get());
  auto children = kept->build_children(&app, NodeAddress{});
  ASSERT_TRUE(children.has_value());
  EXPECT_EQ(children->size(), 1u);
}

// Follows the reference count of the settings from 1 to 2 while the output exists and back to 1
// after it is dropped.
TEST(SettingsModal, OpensTheModalAtItsPageWithABackdropAndHoldsTheSettingsUntilDropped) {
  settings::SharedSettings shared = settings::make_shared_settings({});
  {
    FrameOutput out = open_settings_modal(shared, 0);
    // The second reference belongs to the view inside the layer operation.
    EXPECT_EQ(shared.use_count(), 2);
    ASSERT_EQ(out.layer_ops.size(), 1u);
    const Layer& layer = *out.layer_ops[0].layer;
    EXPECT_EQ(layer.name, "settings_modal");
    EXPECT_EQ(layer.backdrop, std::optional<std::uint32_t>(0x7F000000));
    const auto& view = dynamic_cast<const SettingsModalView&>(*layer.root_widget);
    EXPECT_EQ(view.page, SettingsPageIndex::System);
    // Compares the handles, so the modal must work on the caller's settings and not on a copy.
    EXPECT_EQ(view.settings, shared);
  }
  // Dropped without being flushed: nothing opened and the extra reference released.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(CameraControlsPopup, ShowsThePresetsSummariesAndOpensSettingsPagesClosingItself) {
  // The expected lines are English literals, so the locale has to be set before the popup is
  // built.
  set_current_locale("en");
  struct Case {
    settings::KeymapPreset preset;
    std::vector<std::string> lines;  // the heading, then rotate, pan and zoom
  };
  for (const Case& c : {Case{settings::KeymapPreset::Default,
                             {"View Navigation", "Rotate: Spacebar", "Pan: Spacebar + Shift", "Zoom: Spacebar + Ctrl"}},
                        Case{settings::KeymapPreset::Maya,
                             {"View Navigation", "Rotate: Alt + Left Click", "Pan: Alt + Middle Click",
                              "Zoom: Alt + Right Click"}},
                        Case{static_cast<settings::KeymapPreset>(5),
                             {"View Navigation", "Rotate: Middle Click", "Pan: Middle Click + Shift",
                              "Zoom: Middle Click + Ctrl"}}}) {
    EditorStateBuilder builder;
    builder.keymap_preset(c.preset);
    Node popup = build_camera_controls_popup(builder.state());
    std::vector<std::string> texts;
    for (Label* label : widgets_in<Label>(popup)) texts.push_back(*label->text);
    // Guards the resize below, which would pad a shorter list with empty strings and blur the
    // failure.
    ASSERT_GE(texts.size(), 4u);
    // Labels after the heading and three summaries belong to the rest of the popup and are not
    // compared.
    texts.resize(4);
    EXPECT_EQ(texts, c.lines) << int(c.preset);
  }

  EditorStateBuilder builder;
  Node popup = build_camera_controls_popup(builder.state());
  struct Page {
    const char* button;
    std::uint64_t page;
  };
  // Pairs a button with the settings page it must open, as the number of its SettingsPageIndex.
  for (const Page p : {Page{"navigation_settings_button", 2}, Page{"show_keymap_button", 6}}) {
    Node* button = find_node(popup, p.button);
    ASSERT_NE(button, nullptr) << p.button;
    // Casting to the output interface avoids depending on the exact button type, and a widget
    // without it makes the cast throw.
    const FrameOutput& out = dynamic_cast<PreparedOutputSource&>(*button->widget).prepared_output();
    // Two operations in a fixed order: the settings modal is opened first, then a layer is closed.
    ASSERT_EQ(out.layer_ops.size(), 2u);
    EXPECT_EQ(out.layer_ops[0].kind, LayerOp::kOpen);
    EXPECT_EQ(dynamic_cast<const SettingsModalView&>(*out.layer_ops[0].layer->root_widget).page, static_cast<SettingsPageIndex>(p.page));
    EXPECT_EQ(out.layer_ops[1].kind, LayerOp::kClose);
  }
}

}  // namespace
}  // namespace orvel
