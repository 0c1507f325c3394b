/*
 * Checks the node tree that build_docked_layout makes from an editor state, and the pixel
 * rectangles that follow once it is laid out. The earlier tests make a state with dock_state, call
 * the builder directly and look at ids, widgets and size overrides with no layout pass. The last
 * two put a RootView and an EditorApp into a ViewHarness, change the spacing or the browser flag,
 * and rebuild before they read rectangles. A built tree does not follow later changes of the
 * state, so a test that edits the state has to build again and look its nodes up anew.
 */
#include "ui/docked_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/notification_list_view.h"
#include "support/editor_state_builder.h"
#include "toolkit/containers.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "toolkit/view_test_kit.h"
#include "ui/domain_color_swatch.h"
#include "ui/inspector_host.h"
#include "ui/paint_readiness_warnings.h"
#include "ui/root_view.h"
#include "ui/state_access.h"
#include "ui/tool_gallery.h"

namespace orvel {
namespace {

using settings::FixedInspector;
using settings::InspectorBarSide;
using settings::LayoutHandedness;
using testkit::ViewHarness;

// Rows fill this by position, so the field order is part of each braced case. A short list keeps
// the remaining defaults: {which} sets fixed and leaves the bar left, the hand right and the
// shortcuts off.
struct Dock {
  FixedInspector fixed = FixedInspector::None;
  InspectorBarSide side = InspectorBarSide::Left;
  LayoutHandedness hand = LayoutHandedness::Right;
  bool shortcuts = false;
};

EditorState dock_state(const Dock& dock) {
  return uitest::EditorStateBuilder()
      .with([&](EditorState& s) {
        // One mutable borrow covers the four writes and goes out of scope with the lambda, before
        // build() finishes the state.
        auto held = s.settings->borrow_mut();
        held->interface.fixed_inspector.value = dock.fixed;
        held->interface.inspector_bar_side.value = dock.side;
        held->system.layout_handeness.value = dock.hand;
        held->interface.show_touch_shortcuts.value = dock.shortcuts;
      })
      .build();
}

// The container's children by identity; a vertical separator reads "|".
std::vector<std::string> child_names(const Node& container) {
  static const std::vector<std::string> known = {"main_panel", "main_inspector_panel", "fixed_inspector_panel",
                                                 "shortcut_panel"};
  std::vector<std::string> out;
  for (const Node& child : container.children) {
    // A child that is neither a known panel nor a vertical separator keeps the "?", so an
    // unexpected node breaks the comparison instead of dropping out of the list.
    std::string name = "?";
    for (const std::string& id : known)
      if (child.id == node_id(id)) name = id;
    // Runs after the id lookup and overrides it. A horizontal separator is left as it was, so a
    // line of the wrong orientation does not pass as "|".
    if (const auto* line = dynamic_cast<const Separator*>(child.widget.get()); line && line->vertical) name = "|";
    out.push_back(name);
  }
  return out;
}

// Leaves out the node itself, so two containers with different ids or size overrides can still be
// compared by their content.
std::string dump_children(const Node& node) {
  std::string out;
  for (const Node& child : node.children) out += ViewHarness::dump(child);
  return out;
}

const Theme& dark() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid for the layouts built with it.
  static const Theme theme(dark_theme_record());
  return theme;
}

TEST(DockedLayout, ChildOrderFollowsBarSideAndHandedness) {
  struct Row {
    Dock dock;
    std::vector<std::string> expected;
  };
  // The hand places shortcut_panel: Right puts it first, Left puts it last. The side mirrors the
  // rest: Right gives main panel, inspector, separator, fixed inspector, and Left gives the
  // reverse. A separator stands wherever two of the side panels meet, but none stands next to
  // main_panel. In the fourth row shortcut_panel meets fixed_inspector_panel, hence the leading
  // "|"; in the first it meets main_panel and has none.
  const std::vector<Row> rows = {
      {{FixedInspector::Scene, InspectorBarSide::Right, LayoutHandedness::Right, true},
       {"shortcut_panel", "main_panel", "main_inspector_panel", "|", "fixed_inspector_panel"}},
      {{FixedInspector::Scene, InspectorBarSide::Right, LayoutHandedness::Left, true},
       {"main_panel", "main_inspector_panel", "|", "fixed_inspector_panel", "|", "shortcut_panel"}},
      {{FixedInspector::Scene, InspectorBarSide::Left, LayoutHandedness::Left, true},
       {"fixed_inspector_panel", "|", "main_inspector_panel", "main_panel", "shortcut_panel"}},
      {{FixedInspector::Scene, InspectorBarSide::Left, LayoutHandedness::Right, true},
       {"shortcut_panel", "|", "fixed_inspector_panel", "|", "main_inspector_panel", "main_panel"}},
      // Without shortcuts and without a fixed inspector their nodes and separators vanish.
      {{FixedInspector::Scene, InspectorBarSide::Right, LayoutHandedness::Right, false},
       {"main_panel", "main_inspector_panel", "|", "fixed_inspector_panel"}},
      {{FixedInspector::None, InspectorBarSide::Left, LayoutHandedness::Right, true},
       {"shortcut_panel", "|", "main_inspector_panel", "main_panel"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "side " << int(row.dock.side) << " hand " << int(row.dock.hand)
                                      << " shortcuts " << row.dock.shortcuts);
    EditorState state = dock_state(row.dock);
    Node layout = build_docked_layout(state, dark());
    EXPECT_EQ(layout.id, node_id("main_layout_container"));
    EXPECT_EQ(child_names(layout), row.expected);
  }
}

TEST(DockedLayout, FixedInspectorShowsTheChosenPage) {
  for (FixedInspector which : {FixedInspector::Layer, FixedInspector::Scene}) {
    EditorState state = dock_state({which});
    Node layout = build_docked_layout(state, dark());
    Node* fixed = uitest::find_node(layout, "fixed_inspector");
    ASSERT_NE(fixed, nullptr);
    // Node sizes are in 1/256 px, so the pixel constant is multiplied by 256. The 0 asks for no
    // minimum height.
    EXPECT_EQ(fixed->min_override, (Size2{kInspectorColumnWidth * 256, 0}));
    EXPECT_EQ(fixed->fill[0], 0);
    // The expected content comes straight from the inspector host, with page 1 for Layer and page
    // 2 for Scene. Comparing children alone leaves the docked node free to have its own id and
    // width.
    const Node page = build_inspector_host(state, which == FixedInspector::Layer ? 1 : 2, dark());
    EXPECT_EQ(dump_children(*fixed), dump_children(page));
  }
}

TEST(DockedLayout, ClosedInspectorIsTheNarrowStripAndAnOpenOneAColumn) {
  EditorState state = dock_state({});
  Node layout = build_docked_layout(state, dark());
  Node* panel = uitest::find_node(layout, "main_inspector_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->fill, (std::array<std::uint8_t, 2>{0, 1}));
  Node& strip = panel->children.at(0);
  ASSERT_EQ(strip.children.size(), 3u);
  // static_cast checks nothing at run time, so this read is valid only while the first child's
  // widget is a FlexBox.
  EXPECT_EQ(static_cast<FlexBox&>(*strip.children[0].widget).direction, 1);  // the bar is a column
  // The closed strip sets no minimum size; the fixed column width comes in only with an open
  // inspector, as checked below.
  EXPECT_FALSE(strip.min_override.has_value());
  const auto swatches = uitest::widgets_in<DomainColorSwatch>(strip);
  ASSERT_EQ(swatches.size(), 1u);
  EXPECT_EQ(swatches[0]->size, 60);
  EXPECT_EQ(swatches[0]->on_click.layer_ops.size(), 1u);
  auto scrollers = uitest::widgets_in<ScrollContainer>(strip);
  ASSERT_EQ(scrollers.size(), 1u);
  Node& body = strip.children[2];
  // The gallery is the first child of the body's third child. at() throws if that shape changes,
  // where [] would read past the end; strip.children[2] is covered by the size assertion above.
  Node& gallery = body.children.at(2).children.at(0);
  ASSERT_EQ(gallery.children.size(), kToolGalleryOrder.size());
  EXPECT_EQ(uitest::find_node(strip, "viewport_inspector"), nullptr);

  state.open_inspector = 3;
  // Assigning the new tree destroys the old one, so panel, strip, body and gallery must not be
  // used from here on.
  layout = build_docked_layout(state, dark());
  Node& column = uitest::find_node(layout, "main_inspector_panel")->children.at(0);
  EXPECT_EQ(column.min_override, (Size2{kInspectorColumnWidth * 256, 0}));
  ASSERT_EQ(column.children.size(), 3u);
  EXPECT_EQ(static_cast<FlexBox&>(*column.children[0].widget).direction, 0);  // the bar is a row
  EXPECT_EQ(column.children[0].children.size(), 5u);
  EXPECT_EQ(column.children[2].id, node_id("viewport_inspector"));
  EXPECT_TRUE(uitest::widgets_in<DomainColorSwatch>(column).empty());
}

TEST(DockedLayout, BottomDockHoldsTheBrowserAboveTheStatusBarOrTheAssetsButton) {
  EditorState state = dock_state({});
  Node layout = build_docked_layout(state, dark());
  Node& dock = uitest::find_node(layout, "asset_browser")->children.at(1);
  ASSERT_EQ(dock.children.size(), 2u);
  EXPECT_EQ(static_cast<FlexBox&>(*dock.widget).direction, 0);
  EXPECT_EQ(dock.children[0].id, node_id("status_bar"));
  Node& button = dock.children[1];
  EXPECT_EQ(button.id, node_id("assets_button"));
  // The message is read from the output prepared for the click, so no press has to be simulated.
  // The reference cast throws if the widget is not a PreparedOutputSource.
  const auto& output = dynamic_cast<const PreparedOutputSource&>(*button.widget).prepared_output();
  ASSERT_EQ(output.messages.size(), 1u);
  const auto* message = message_as<AppMessage>(*output.messages[0]);
  ASSERT_NE(message, nullptr);
  const auto* open_flag = message->get_if<AppMessage::SetAssetBrowserOpen>();
  ASSERT_NE(open_flag, nullptr);
  EXPECT_TRUE(open_flag->open);

  state.asset_manager->browser_open = true;
  layout = build_docked_layout(state, dark());
  Node& open = uitest::find_node(layout, "asset_browser")->children.at(1);
  auto& column = static_cast<FlexBox&>(*open.widget);
  EXPECT_EQ(column.direction, 1);
  EXPECT_EQ(column.reverse, 1);  // the browser (last child) is placed on top
  ASSERT_EQ(open.children.size(), 2u);
  EXPECT_EQ(open.children[0].id, node_id("status_bar"));
  // This is just the requested height, in 1/256 px. The height after layout is measured in the
  // last test.
  EXPECT_EQ(open.children[1].preferred_override, (Size2{0, kAssetDockHeight * 256}));
  EXPECT_EQ(uitest::find_node(open, "assets_button"), nullptr);
}

TEST(DockedLayout, WarningsColumnSitsUnderTheNotificationsEvenWhenEmpty) {
  // An empty document lacks a paint domain and a texture set; with one editable colour
  // domain and a texture set no surface uses there is nothing to warn about.
  EditorState state = dock_state({});
  // The count is taken from the builder itself, so a further kind of warning does not break this
  // test. The assertion after it makes sure that the first case really has cards.
  const std::size_t warnings = build_paint_readiness_warnings(state).size();
  ASSERT_GT(warnings, 0u);
  EditorState ready = dock_state({});
  model::Domain color;
  color.name = "Color";
  color.usage = model::DomainUsage::Color;
  color.edit_enabled = true;
  ready.model.domains.custom.push_back(std::move(color));
  ready.model.texture_sets.emplace_back();
  ASSERT_TRUE(build_paint_readiness_warnings(ready).empty());

  // The first element spells out its pair type because the list's type is deduced from it; the
  // second pair of braces then converts. Pointers let the loop visit both states without copying
  // them.
  for (const auto& [editor, cards] : {std::pair<const EditorState*, std::size_t>{&state, warnings}, {&ready, 0}}) {
    Node layout = build_docked_layout(*editor, dark());
    Node* panel = uitest::find_node(layout, "notification_warnings_panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->min_override, (Size2{kInspectorColumnWidth * 256, 0}));
    ASSERT_EQ(panel->children.size(), 2u);
    EXPECT_NE(dynamic_cast<NotificationListView*>(panel->children[0].widget.get()), nullptr);
    EXPECT_EQ(panel->children[1].id, node_id("warnings_container"));
    // With 0 cards the container must still be there as the second child, just without children.
    EXPECT_EQ(panel->children[1].children.size(), cards);
  }
}

// The application writes the spacing setting's units into the theme before each frame; the
// layout measures every gap and padding against the unit of that same frame.
TEST(DockedLayout, InsetsFollowTheFrameSpacingUnit) {
  // Declared before the harness, which keeps a pointer to it, so that it is destroyed after the
  // harness.
  uitest::EditorApp app(dock_state({}));
  ViewHarness harness(std::make_unique<RootView>());
  harness.app = &app;
  for (const float unit_px : {4.0f, 6.0f}) {
    SCOPED_TRACE(unit_px);
    // The harness takes the unit in 1/256 px: 4 px becomes 1024 and 6 px becomes 1536. It has to
    // be set before the rebuild that uses it.
    harness.spacing_unit = static_cast<std::int32_t>(unit_px * 256);
    harness.rebuild();
    const testkit::RectPx main = testkit::rect_px(*harness.find("main_panel"));
    const testkit::RectPx notes = testkit::rect_px(*harness.find("notification_warnings_panel"));
    // Two units of inset: 8 px at a unit of 4, and 12 px at 6.
    EXPECT_EQ(notes.x - main.x, 2 * unit_px);
    EXPECT_EQ(notes.y - main.y, 2 * unit_px);
    EXPECT_EQ(notes.width, kInspectorColumnWidth);
    const testkit::RectPx dock = testkit::rect_px(*harness.find("status_bar"));
    // Compares bottom edges, so it measures the gap left under the status bar.
    EXPECT_EQ(main.y + main.height - (dock.y + dock.height), 2 * unit_px);
  }
}

// At the application's own units for each spacing setting: the camera button ends the
// status bar, and the open asset browser keeps to its 200 px however many assets it shows.
TEST(DockedLayout, TheCameraButtonEndsTheStatusBarAndTheBrowserDockKeepsItsHeight) {
  uitest::EditorApp app(dock_state({}));
  ViewHarness harness(std::make_unique<RootView>());
  harness.app = &app;
  for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
    SCOPED_TRACE(int{spacing});
    write_theme_units(harness.theme_record, spacing);
    // The record and the harness each hold a unit; copying it over keeps both on the same value
    // for the rebuild.
    harness.spacing_unit = harness.theme_record.spacing_unit;
    for (const bool browser_open : {false, true}) {
      app.editor.asset_manager->browser_open = browser_open;
      harness.rebuild();
      const testkit::RectPx bar = testkit::rect_px(*harness.find("status_bar"));
      const testkit::RectPx camera = testkit::rect_px(*harness.find("camera_controls_button"));
      // At the right end: only the bar's padding and the last, empty spacer's gap follow it.
      const float unit = harness.spacing_unit / 256.0f;
      EXPECT_GT(camera.x, bar.x + bar.width / 2) << browser_open;
      EXPECT_LE(bar.x + bar.width - (camera.x + camera.width), 2 * unit) << browser_open;
      // While the browser is closed the dock's second child is the assets button, so the height
      // check applies to the open state alone.
      if (!browser_open) continue;
      Node* browser = harness.find("asset_browser");
      ASSERT_NE(browser, nullptr);
      const Node& dock = browser->children.at(1);
      EXPECT_EQ(testkit::rect_px(dock.children.at(1)).height, kAssetDockHeight);
    }
  }
}

}  // namespace
}  // namespace orvel
