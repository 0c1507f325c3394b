/*
 * Checks the tool gallery at three levels: entries built alone, entries laid out in the main
 * window, and entries driven by taps. A test makes an editor state, builds entries from it or lets
 * a view harness do so, then reads back ids, rectangles, messages or painted shapes. The harness
 * shows a state change only after a rebuild, so each change of tool or spacing is followed by one
 * before anything is measured. Highlighting is read from an entry's paint hooks, which are present
 * only on the active tool.
 */
#include "ui/tool_gallery.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state/app_message.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/view_test_kit.h"
#include "editor_fixture.h"
#include "node_view.h"
#include "support/editor_state_builder.h"
#include "ui/app_builders.h"
#include "ui/root_view.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Each entry is built directly, without layout, so its preferred size is read in 1/256 px: 60 *
// 256 by 48 * 256 stands for 60 x 48 px.
TEST(ToolGallery, EntriesUseTheirActionForIdentityAndIcon) {
  const EditorState state = uitest::make_editor_state();
  const Theme theme(dark_theme_record());
  struct Case {
    ToolKind kind;
    const char* action;
    const char* label_key;
  };
  const Case cases[] = {{ToolKind::ShapeClip, "tool::shape_clip", "inspector.tool.gallery.clip"},
                        {ToolKind::Eraser, "tool::eraser", "inspector.tool.gallery.erase"},
                        {ToolKind::SmoothBrush, "tool::smooth", "inspector.tool.gallery.blur"},
                        {ToolKind::SymmetryOrigin, "tool::symmetry", "inspector.tool.gallery.symm"}};
  for (const Case& c : cases) {
    Node entry = build_tool_gallery_entry(state, c.kind, theme);
    EXPECT_EQ(entry.id, node_id(c.action)) << c.action;
    // The entry wraps its parts in one column, icon first and label second. With another nesting
    // or order, at() or the cast to a reference throws and the test fails.
    Node& column = entry.children.at(0);
    EXPECT_EQ(dynamic_cast<Icon&>(*column.children.at(0).widget).name, c.action);
    EXPECT_EQ(*dynamic_cast<Label&>(*column.children.at(1).widget).text, ui_text(c.label_key));
    EXPECT_EQ(entry.preferred_override, (Size2{60 * 256, 48 * 256}));
  }
  // A key without a translation comes back as itself, so a missing label would show its raw key
  // instead of an empty text.
  EXPECT_EQ(ui_text("inspector.tool.gallery.no_such_entry"), "inspector.tool.gallery.no_such_entry");
}

// In the main window, with the inspector closed (the strip) and open (its gallery), at each
// spacing of the application's theme: each entry's icon and label lie inside the entry, so
// the active tool's outline never crosses its label, and no entry runs into the next.
TEST(ToolGallery, EntriesHoldTheirIconAndLabelWithoutOverlapInTheMainWindow) {
  const auto inside = [](const testkit::RectPx& inner, const testkit::RectPx& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
  };
  for (std::uint8_t inspector : {EditorState::kNoInspector, std::uint8_t{0}}) {
    EditorState state = uitest::make_editor_state();
    state.open_inspector = inspector;
    uitest::EditorApp app(std::move(state));
    ViewHarness kit(std::make_unique<RootView>(), 1600, 1000);
    kit.app = &app;
    for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
      SCOPED_TRACE(::testing::Message() << "inspector " << int{inspector} << ", spacing " << int{spacing});
      write_theme_units(kit.theme_record, spacing);
      kit.spacing_unit = kit.theme_record.spacing_unit;
      kit.rebuild();
      // Starts empty for each spacing, so the first entry is never compared with the last one of
      // the previous layout.
      std::optional<testkit::RectPx> above;
      for (std::uint8_t kind : kToolGalleryOrder) {
        const std::string action(kToolGalleryEntries[kind].action);
        Node* entry = kit.find(action);
        ASSERT_NE(entry, nullptr) << action;
        const testkit::RectPx box = testkit::rect_px(*entry);
        EXPECT_EQ(box.height, 48.0f) << action;
        for (const Node& part : entry->children.at(0).children)
          EXPECT_TRUE(inside(testkit::rect_px(part), box)) << action;
        // Only entries with the same x are stacked. One that starts a new column may sit higher
        // than its predecessor without overlapping it.
        if (above && above->x == box.x) EXPECT_GE(box.y, above->y + above->height) << action;
        above = box;
      }
    }
  }
}

TEST(ToolGallery, OnlyTheActiveToolIsHighlightedAndClickingItSelectsItAgain) {
  EditorState state = uitest::make_editor_state();
  // The state is captured by reference, so a rebuild after select_tool builds the entries from the
  // newly active tool.
  auto gallery = [&state] {
    Node row = Node::container(0);
    for (std::uint8_t kind : kToolGalleryOrder) row.push_child(build_tool_gallery_entry(state, static_cast<ToolKind>(kind)));
    return row;
  };
  auto highlighted = [](ViewHarness& kit) {
    std::vector<std::string> out;
    for (const ToolGalleryEntry& entry : kToolGalleryEntries)
      if (Node* n = kit.find(entry.action); n && !n->paint_hooks.empty()) out.emplace_back(entry.action);
    return out;
  };
  ViewHarness kit(uitest::node_view(gallery), 1280, 400);
  EXPECT_TRUE(highlighted(kit).empty());

  select_tool(state, 14);
  kit.rebuild();
  EXPECT_EQ(highlighted(kit), std::vector<std::string>{"tool::fill"});
  // Tapping the tool that is already active must still send its selection: one message, carrying
  // the same index 14.
  kit.tap("tool::fill");
  const MessageList received = kit.take_messages();
  const auto sent = ViewHarness::messages_of<AppMessage>(received);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*sent[0], AppMessage(AppMessage::SelectTool{14}));
}

// What an entry's highlight paints over a 60 x 40 px node with this theme (none: no theme).
std::vector<Shape> painted_highlight(NodeHook& hook, const Theme* theme) {
  Painter painter;
  painter.theme = theme;
  painter.open_scope(1);
  painter.node_frame = LayoutRecord{0, 0, 60 * 256, 40 * 256};
  hook.paint(painter);
  return painter.frame.shapes;
}

// The entry is built once, without a theme, and its hook is then painted under two themes. The
// outline must therefore take its colours from the painter at paint time, not from the moment of
// building.
TEST(ToolGallery, TheActiveEntryIsOutlinedInTheThemeTheFrameIsPaintedWith) {
  EditorState state = uitest::make_editor_state();
  select_tool(state, 5);
  Node entry = build_tool_gallery_entry(state, ToolKind::ShapeClip);
  ASSERT_EQ(entry.paint_hooks.size(), 1u);
  ThemeRecord orange = light_theme_record();
  orange.accent = 0xFF2080F0u;
  for (const ThemeRecord& record : {dark_theme_record(), orange}) {
    const Theme theme(record);
    // The reference is a hook holding this theme's already resolved accent outline. It must not
    // paint nothing, or two empty lists would match.
    BoxStyleHook resolved(theme.outline_style(OutlineStyle::AccentTint));
    const std::vector<Shape> expected = painted_highlight(resolved, &theme);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(painted_highlight(*entry.paint_hooks[0], &theme), expected);
  }
  EXPECT_TRUE(painted_highlight(*entry.paint_hooks[0], nullptr).empty());
}

}  // namespace
}  // namespace orvel
