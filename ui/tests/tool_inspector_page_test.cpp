// The active tool's page: its form per tool and tab, the lock it never waits for, the
// settings rows of each tool and the selection actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/tool/tool_settings.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "support/state_harness.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/label.h"
#include "toolkit/scroll_container.h"
#include "toolkit/view_test_kit.h"
#include "core/state/tool/builtin_presets.h"
#include "ui/color_widgets.h"
#include "ui/inspector_host.h"
#include "ui/root_view.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using testkit::ViewHarness;
using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::label_texts;
using uitest::StateView;
using uitest::widgets_in;

// Wraps a newly made tool state in a shared preset. Its settings still have their initial values,
// which the tables of defaults below depend on.
SharedToolPreset preset_of(ToolVariant variant) {
  return make_shared_tool_preset(make_tool_state(variant), model::SharedString("tool"));
}

// An editor whose active tool is a fresh `variant`, showing tab `tab`; with one surface
// (active) when `surface`.
EditorState editor_with(ToolVariant variant, std::uint8_t tab, bool surface = true) {
  // The surface is added before the tool, and it alone decides whether an active surface exists.
  // The selection tools' action rows depend on that.
  EditorStateBuilder builder;
  if (surface) builder.surface("mesh");
  builder.tool(preset_of(variant));
  EditorState state = builder.build();
  state.tool_inspector_tab = tab;
  return state;
}

// A missing page becomes an empty node, so a caller that indexes children must first check their
// count, or use a state known to give a page.
Node page_of(const EditorState& state) {
  std::optional<Node> page = build_tool_inspector(state);
  return page ? std::move(*page) : Node();
}

// Node ids are compared by hashing or mapping the text the same way the builders do, through
// node_id, so the text must match exactly, translated or not.
bool is(const Node& node, std::string_view identity) { return node.id == node_id(identity); }

// Short names for the Settings column's children, by their translated identity.
std::string part_name(const Node& part) {
  // Sections are identified by their translated title, so the table keeps keys and translates them
  // on lookup. A new section needs an entry here before the expected strings can name it.
  static const std::pair<const char*, const char*> kParts[] = {
      {"inspector.tool.smooth_brush.section", "smooth"},
      {"inspector.tool.gradient.section", "gradient"},
      {"inspector.tool.gradient.pattern_section", "pattern"},
      {"inspector.tool.shape_clip.shape", "shape_clip"},
      {"inspector.tool.pixel_pencil.section", "pixel_pencil"},
      {"inspector.tool.filter.mode_section", "filter"},
      {"inspector.tool.anchor.decal_section", "decal"},
      {"inspector.tool.fill.element", "fill_element"},
      {"inspector.tool.modules.falloff.section", "falloff"},
      {"inspector.tool.modules.dynamics.section", "dynamics"},
      {"inspector.tool.modules.stabilizer.section", "stabilizer"},
      {"inspector.tool.modules.tip.section", "tip"},
      {"inspector.tool.modules.sampler_module.section", "sampler_module"},
      {"inspector.tool.modules.jitter.section", "jitter"}};
  for (const auto& p : kParts)
    if (is(part, ui_text(p.first))) return p.second;
  // An unlisted part does not stop the walk: it shows up as "?" in the joined string, and the
  // comparison then fails with its position visible.
  return "?";
}

// What the page shows: "none", "brush", "single:<identity>" or "tabs:<content>", where the
// content is a notice's key, "influence", "paint" or "settings:" with the column's parts.
std::string describe(const EditorState& state) {
  // Narrows down in order: no page, the brush page, an untabbed page, then a tabbed one by its
  // content. Shapes that fit none of these get a "?" or "bad" result, which no expected value
  // contains, so an unknown layout fails instead of passing as a known one.
  std::optional<Node> built = build_tool_inspector(state);
  if (!built) return "none";
  Node& page = *built;
  // Tested before the search for tabs, so a brush page is reported as "brush" whatever it
  // contains.
  if (is(page, "paint_brush_page")) return "brush";
  if (!find_node(page, "tool_tabs")) {
    for (const char* id : {"selection_tool_settings", "partial_visibility_settings", "symmetry_settings_inspector"})
      if (is(page, id)) return std::string("single:") + id;
    // A page without a known identity is told apart only by its widget. This is how the Sampler's
    // page, a plain scroll container, is recognised.
    return dynamic_cast<ScrollContainer*>(page.widget.get()) ? "single:scroll" : "single:?";
  }
  // A tabbed page is exactly the tab bar followed by one content node. The count is checked first,
  // so the indexing that follows stays in range.
  if (page.children.size() != 2 || !is(page.children[0], "tool_tabs")) return "tabs:bad";
  Node& content = page.children[1];
  // A notice must carry the identity of its key and also show that text as its only label, so a
  // content node with extra labels is not taken for a notice.
  for (const char* key : {"inspector.tool.no_presets", "inspector.tool.paint.no_painting",
                          "inspector.tool.influence.no_influence", "inspector.tool.assets.no_assets"})
    if (is(content, ui_text(key)) && label_texts(content) == std::vector<std::string>{ui_text(key)})
      return std::string("tabs:") + key;
  if (is(content, "influence_inspector")) return "tabs:influence";
  if (is(content, "paint_section")) return "tabs:paint";
  if (is(content, "tool_settings_content") && dynamic_cast<ScrollContainer*>(content.widget.get())) {
    std::string out = "tabs:settings:";
    // The scroll container holds one column, whose children are the sections. Each name is
    // followed by a comma, so Gradient gives "gradient,pattern," and the expected strings need the
    // trailing comma too.
    for (const Node& part : content.children.at(0).children) out += part_name(part) + ",";
    return out;
  }
  return "tabs:?";
}

// Crosses every listed tool with tab values 0 to 4. A tool with a non-empty `single` must give the
// same form for each value; the others must change content with the tab.
TEST(ToolPage, FormAndContentFollowTheToolAndTheStoredTab) {
  const std::string no_painting = "tabs:inspector.tool.paint.no_painting";
  const std::string influence = "tabs:influence";
  const std::string paint = "tabs:paint";
  struct Case {
    ToolVariant variant;
    std::string single;  // the form of an untabbed tool, whatever the tab
    std::string settings, influence, paint;
  };
  const Case cases[] = {
      {ToolVariant::PaintBrush, "brush", "", "", ""},
      {ToolVariant::Eraser, "brush", "", "", ""},
      {ToolVariant::SmoothBrush, "", "smooth,falloff,dynamics,stabilizer,tip,sampler_module,", influence, no_painting},
      {ToolVariant::Gradient, "", "gradient,pattern,", influence, paint},
      {ToolVariant::ShapeClip, "", "shape_clip,", influence, paint},
      {ToolVariant::PixelPencil, "", "pixel_pencil,", "tabs:inspector.tool.influence.no_influence",
       "tabs:inspector.tool.assets.no_assets"},
      {ToolVariant::Sampler, "single:scroll", "", "", ""},
      {ToolVariant::Filter, "", "filter,", influence, no_painting},
      {ToolVariant::Stamp, "", "falloff,", influence, paint},
      {ToolVariant::Decal, "", "decal,falloff,", influence, paint},
      {ToolVariant::TriangleSelection, "single:selection_tool_settings", "", "", ""},
      {ToolVariant::SymmetryOrigin, "single:symmetry_settings_inspector", "", "", ""},
      {ToolVariant::PartialVisibility, "single:partial_visibility_settings", "", "", ""},
      {ToolVariant::Fill, "", "fill_element,", influence, paint},
      {ToolVariant::SmudgeBrush, "", "falloff,dynamics,tip,jitter,stabilizer,sampler_module,", influence, no_painting},
  };
  // Ties the table to the number of tool kinds, so a newly added kind fails here until it gets a
  // row of its own.
  ASSERT_EQ(std::size(cases), kToolKindCount);
  for (const Case& c : cases) {
    for (std::uint8_t tab = 0; tab <= 4; ++tab) {
      std::string expected = c.single;
      if (expected.empty()) {
        // Indexed by tab: 0 presets, 1 settings, 2 influence, 3 paint. Value 4 lies past the last
        // tab and repeats the paint entry, which pins the fallback. For SmoothBrush, values 3 and
        // 4 both give the no-painting notice.
        const std::string contents[] = {"tabs:inspector.tool.no_presets", "tabs:settings:" + c.settings, c.influence,
                                        c.paint, c.paint};
        expected = contents[tab];
      }
      EXPECT_EQ(describe(editor_with(c.variant, tab)), expected)
          << "variant " << int(c.variant) << ", tab " << int(tab);
    }
  }
  // A tab value far past the four still shows the Paint content.
  EXPECT_EQ(describe(editor_with(ToolVariant::Gradient, 200)), paint);
}

// The page builder only tries the preset's lock and gives no page if that fails. Nothing of the
// failure is kept: once the writer is gone, the next build from the same state shows the page
// again.
TEST(ToolPage, NoActiveToolOrATakenLockGivesNoPageForThatBuildOnly) {
  EditorState none = EditorStateBuilder().surface("mesh").build();
  EXPECT_EQ(describe(none), "none");

  EditorState state = editor_with(ToolVariant::Gradient, 1);
  // A second handle to the same shared preset, so a lock taken through it is the one the page
  // builder meets when it reads the state.
  const SharedToolPreset tool = state.selected_tool;
  {
    // The guard lives until the closing brace. The describe call inside the block therefore runs
    // against a held write lock, and the one after the block against a free one.
    auto writer = tool->try_write();
    ASSERT_TRUE(writer);
    EXPECT_EQ(describe(state), "none");
  }
  EXPECT_EQ(describe(state), "tabs:settings:gradient,pattern,");
  {
    auto reader = tool->try_read();  // another reader does not keep the page out
    ASSERT_TRUE(reader);
    EXPECT_EQ(describe(state), "tabs:settings:gradient,pattern,");
  }
  // Unlike a held lock, poisoning does not end with a scope, so it comes last: a build after it
  // gives no page.
  tool->poison();
  EXPECT_EQ(describe(state), "none");
}

// The tool column of the inspector host, over frames: the page follows the active tool and
// keeps the stored tab.
TEST(ToolPage, SwitchingToolsKeepsTheTabAndShowsTheNewToolsNotices) {
  EditorApp app(editor_with(ToolVariant::Gradient, 3));
  // The view builds the inspector host from whatever the app's state is at that moment, so the
  // test can edit app.editor directly and call rebuild to get the next frame.
  ViewHarness kit(std::make_unique<StateView>([](const EditorState& s) { return build_inspector_host(s, 0); }), 600,
                  1400);
  kit.app = &app;
  kit.rebuild();
  ASSERT_NE(kit.find("paint_section"), nullptr);
  // The tabbed page is the last child of the tool column, which places it below everything else in
  // there.
  EXPECT_TRUE(is(kit.find("tool_inspector")->children.back(), "tool_tabbed_page"));

  // Only the tool is replaced; the stored tab stays 3. The missing paint section and the
  // no-painting notice together show that the tab was kept and its content was chosen anew for the
  // new tool.
  app.editor.selected_tool = preset_of(ToolVariant::SmoothBrush);
  kit.rebuild();
  EXPECT_EQ(kit.find("paint_section"), nullptr);
  EXPECT_NE(kit.find(ui_text("inspector.tool.paint.no_painting")), nullptr);

  // Pixel pencil has no influence content and no paint content, and each tab has a notice of its
  // own. The last check makes sure the earlier notice is gone after the tab changes, not merely
  // joined by the new one.
  app.editor.selected_tool = preset_of(ToolVariant::PixelPencil);
  app.editor.tool_inspector_tab = 2;
  kit.rebuild();
  EXPECT_NE(kit.find(ui_text("inspector.tool.influence.no_influence")), nullptr);
  app.editor.tool_inspector_tab = 3;
  kit.rebuild();
  EXPECT_NE(kit.find(ui_text("inspector.tool.assets.no_assets")), nullptr);
  EXPECT_EQ(kit.find(ui_text("inspector.tool.influence.no_influence")), nullptr);
}

// In the main window the page sits in the inspector's column under the gallery: each tab's
// content gets the column's free height and shows its rows, as the page builders promise.
TEST(ToolPage, EachTabOfTheBrushShowsItsContentInTheMainWindow) {
  EditorState state = EditorStateBuilder().surface("mesh").build();
  // The translator passed in returns its key unchanged, so the presets' names do not depend on the
  // translated texts.
  state.tool_presets = builtin_brush_presets([](std::string_view key) { return std::string(key); });
  ASSERT_FALSE(state.tool_presets.empty());
  state.selected_tool = state.tool_presets.front();
  state.open_inspector = 0;
  EditorApp app(std::move(state));
  ViewHarness kit(std::make_unique<RootView>(), 1920, 1080);
  kit.app = &app;
  struct Case {
    std::uint8_t tab;
    const char* content;  // the node holding the tab's rows
  };
  for (const Case& c : {Case{0, "paint_brush_page"}, Case{1, "paint_brush_sections"}, Case{2, "influence_inspector"},
                        Case{3, "paint_section"}}) {
    SCOPED_TRACE(int(c.tab));
    app.editor.tool_inspector_tab = c.tab;
    kit.rebuild();
    Node* page = kit.find("paint_brush_page");
    ASSERT_NE(page, nullptr);
    // The Presets content is reached by position, as the second child of the brush page, while the
    // other tabs' content is found by its identity.
    Node* content = c.tab == 0 ? &page->children.at(1) : kit.find(c.content);
    ASSERT_NE(content, nullptr);
    const testkit::RectPx shown = testkit::rect_px(*content);
    // The height bound catches content squeezed to almost nothing, and the next check catches
    // content that runs past the bottom of the 1080 px window. The first row must be at least 40
    // px high as well, since a tall container could still hold collapsed rows.
    EXPECT_GE(shown.height, 200.0f);
    EXPECT_LE(shown.y + shown.height, 1080.0f);
    ASSERT_FALSE(content->children.empty());
    EXPECT_GE(testkit::rect_px(content->children.front()).height, 40.0f);
  }
  // The Presets tab lists the built-in brushes by name.
  app.editor.tool_inspector_tab = 0;
  kit.rebuild();
  // The name is copied into a string because its view comes through a read guard that ends with
  // this statement.
  const std::string first((*app.editor.tool_presets.front()->read())->name.view());
  Node* button = kit.find(first);
  ASSERT_NE(button, nullptr);
  EXPECT_GT(testkit::rect_px(*button).height, 10.0f);
}

// With the application's theme at each of its spacings, in a 1600 × 1000 window: the colour
// sliders of the Settings tab take the rest of their rows and every falloff row spans the
// column, its label shown whole beside its control.
TEST(ToolPage, TheSettingsRowsSpanTheColumnWithTheApplicationsTheme) {
  EditorState state = EditorStateBuilder().surface("mesh").build();
  // The brush gets an editable byte colour domain to paint into. The state is completed before it
  // moves into the app, as the local one must not be used afterwards.
  model::Domain& colour = state.model.domains.custom.emplace_back();
  colour.name = "Color";
  colour.format = model::CanvasFormat::ByteColor;
  colour.edit_enabled = true;
  state.tool_presets = builtin_brush_presets([](std::string_view key) { return std::string(key); });
  state.selected_tool = state.tool_presets.front();
  state.open_inspector = 0;
  state.tool_inspector_tab = 1;
  EditorApp app(std::move(state));
  ViewHarness kit(std::make_unique<RootView>(), 1600, 1000);
  kit.app = &app;
  for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
    SCOPED_TRACE(int{spacing});
    // The record and the harness's own spacing unit are updated together, then the tree is
    // rebuilt. Leaving either out would measure a layout that mixes two spacings or still has the
    // old one.
    write_theme_units(kit.theme_record, spacing);
    kit.spacing_unit = kit.theme_record.spacing_unit;
    kit.rebuild();
    // Node pointers are collected afresh after each rebuild, since they point into the tree that
    // was just built.
    std::vector<Node*> sliders;
    for (Node* n : kit.all_nodes())
      if (dynamic_cast<ColorChannelSlider<model::PickedColor>*>(n->widget.get())) sliders.push_back(n);
    // The exact count guards the width loop, which would pass without checking anything if no
    // slider were found.
    ASSERT_EQ(sliders.size(), 4u);
    for (Node* slider : sliders) EXPECT_GE(testkit::rect_px(*slider).width, 150.0f);
    Node* sections = kit.find("paint_brush_sections");
    ASSERT_NE(sections, nullptr);
    // Row widths are judged against the measured column, not a fixed number, so the test holds at
    // each spacing. The 40 px allowance leaves room for insets: in a column of 300 px, a row must
    // be at least 260 px wide.
    const float column = testkit::rect_px(*sections).width;
    for (const char* key : {"inspector.tool.modules.falloff.roundness", "inspector.tool.modules.falloff.hardness",
                            "inspector.tool.modules.falloff.effect", "inspector.tool.modules.falloff.shape"}) {
      SCOPED_TRACE(key);
      Node* row = kit.find(ui_text(key));
      ASSERT_NE(row, nullptr);
      const testkit::RectPx r = testkit::rect_px(*row);
      EXPECT_GE(r.width, column - 40.0f);
      EXPECT_GE(r.x, testkit::rect_px(*sections).x);
      std::vector<Node*> nodes;
      collect_preorder(*row, nodes);
      // Nodes are listed parent before child, so the first Label found is the row's leading one,
      // not a label inside the control that follows.
      const auto label = std::find_if(nodes.begin(), nodes.end(), [](Node* n) { return dynamic_cast<Label*>(n->widget.get()); });
      ASSERT_NE(label, nodes.end());
      // Its measured size is the whole text's; it lies inside the column.
      EXPECT_GE((*label)->size[0], (*label)->measured_min[0]);
      EXPECT_GE(testkit::rect_px(**label).x, testkit::rect_px(*sections).x);
    }
  }
}

// The page keeps its operation and element rows without a surface and loses only the sections that
// act on one. The order of the parts is checked too, as they are compared index by index.
TEST(ToolPage, SelectionToolsShowTheirActionsOnlyWithAnActiveSurface) {
  struct Case {
    ToolVariant variant;
    bool surface;
    std::vector<std::string> parts;  // identities of the page column's children
  };
  const std::string operation = ui_text("inspector.tool.selection.operation");
  const std::string selection_element = ui_text("inspector.tool.selection.element");
  const std::string actions = ui_text("inspector.tool.selection.section");
  const std::string visibility = ui_text("inspector.tool.visibility.section");
  const std::string visibility_element = ui_text("inspector.tool.partial_visibility.element");
  const Case cases[] = {
      {ToolVariant::TriangleSelection, false, {operation, selection_element}},
      {ToolVariant::TriangleSelection, true, {operation, selection_element, actions, visibility}},
      {ToolVariant::PartialVisibility, false, {visibility_element}},
      {ToolVariant::PartialVisibility, true, {visibility_element, visibility}},
  };
  for (const Case& c : cases) {
    // These tools have no tabs, so two different stored tab values must give the same column.
    for (std::uint8_t tab : {std::uint8_t{0}, std::uint8_t{3}}) {
      Node page = page_of(editor_with(c.variant, tab, c.surface));
      // The page is a wrapper with a single child, the column. The count is asserted first because
      // page_of returns a node without children when there is no page.
      ASSERT_EQ(page.children.size(), 1u);
      const std::vector<Node>& column = page.children[0].children;
      ASSERT_EQ(column.size(), c.parts.size()) << int(c.variant) << " " << c.surface;
      for (std::size_t i = 0; i < column.size(); ++i) EXPECT_TRUE(is(column[i], c.parts[i])) << c.parts[i];
      // The action buttons are the only Button widgets expected, so there are none without a
      // surface and at least one with it.
      EXPECT_EQ(widgets_in<Button>(page).empty(), !c.surface);
    }
  }
}

TEST(ToolPage, SelectionActionsAddressTheActiveSurface) {
  EditorState state = editor_with(ToolVariant::TriangleSelection, 1);
  state.model.surfaces.surfaces.emplace_back();
  state.model.surfaces.surfaces.emplace_back();
  // The builder already added one surface, so the two new ones make indices 0 to 2, and the last
  // becomes active. With index 0, a message that ignored the active surface and sent a default of
  // 0 would go unnoticed.
  state.model.surfaces.active_surface_idx = 2;
  EditorApp app(std::move(state));
  ViewHarness kit(std::make_unique<StateView>([](const EditorState& s) { return page_of(s); }), 600, 1200);
  kit.app = &app;
  kit.rebuild();
  // The first field of each message is the surface index, 2. Where there is a second one, it is
  // the new state: 1 selects, 0 deselects or hides.
  const struct {
    const char* key;
    AppMessage sent;
  } buttons[] = {
      {"inspector.tool.selection.select_all", AppMessage(AppMessage::SetAllTriangleSelection{2, 1})},
      {"inspector.tool.selection.clear_selection", AppMessage(AppMessage::SetAllTriangleSelection{2, 0})},
      {"inspector.tool.selection.invert_selection", AppMessage(AppMessage::InvertTriangleSelection{2})},
      {"inspector.tool.visibility.hide_all", AppMessage(AppMessage::SetAllTriangleVisibility{2, 0})},
  };
  for (const auto& b : buttons) {
    kit.tap(b.key);
    // Taking the messages empties the harness for the next tap. The list stays in a local because
    // the filtered result is read through pointers.
    const MessageList got = kit.take_messages();
    const auto sent = ViewHarness::messages_of<AppMessage>(got);
    ASSERT_EQ(sent.size(), 1u) << b.key;
    EXPECT_EQ(*sent[0], b.sent) << b.key;
  }
  // The actions sit two to a line.
  Node* actions = kit.find(ui_text("inspector.tool.selection.section"));
  ASSERT_NE(actions, nullptr);
  // The buttons are found by their plain keys, while the section around them is found by its
  // translated title.
  const testkit::RectPx all = testkit::rect_px(*kit.find("inspector.tool.selection.select_all"));
  const testkit::RectPx clear = testkit::rect_px(*kit.find("inspector.tool.selection.clear_selection"));
  const testkit::RectPx invert = testkit::rect_px(*kit.find("inspector.tool.selection.invert_selection"));
  // Equal y puts the first two buttons on one line. The third starts the next line, at the x of
  // the first.
  EXPECT_EQ(all.y, clear.y);
  EXPECT_GT(invert.y, all.y);
  EXPECT_EQ(invert.x, all.x);
}

// ---- settings rows ----

// One bound row as built: its control kind, id text, bounds or options, default and the
// stored value shown.
struct Row {
  std::string kind;  // "choice", "int", "float", "slider"
  std::string id;
  std::vector<std::string> options;  // choice: the option keys, worth 0, 1, 2, ...
  // Choice rows leave the bounds at 0 and number rows leave the options empty. Both kinds can then
  // share one type and one comparison.
  double min = 0, max = 0, default_value = 0;
  // Compares every field exactly, the doubles included, so an expected bound must go through the
  // same float conversion as the setting's own.
  friend bool operator==(const Row&, const Row&) = default;
};

// Lets a failed comparison print the row's fields in readable form.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  os << r.kind << " " << r.id << " [" << r.min << ", " << r.max << "] default " << r.default_value << " options";
  for (const std::string& o : r.options) os << " " << o;
  return os;
}

// The keys must be listed in the order of the enum's values, because an option's index is taken as
// its value. A default of 1 for the gradient space thus means the second key, the scene.
Row choice(std::string id, std::vector<std::string> option_keys, double default_value) {
  return {"choice", std::move(id), std::move(option_keys), 0, 0, default_value};
}
Row number(std::string kind, std::string id, double min, double max, double default_value) {
  return {std::move(kind), std::move(id), {}, min, max, default_value};
}

// A built control read back, with the setting id it carries and the value it shows.
struct Control {
  // The row is what the tables compare. The other fields tie the control to the actual tool: the
  // setting it writes to, the value it shows, how its choices are laid out and which widget it is.
  Row row;
  UniqueId setting;
  double value = 0;
  std::uint64_t layout = 0;
  // Not owned: it points into the node tree the control was read from, and is valid only while
  // that tree exists. The tests use it for identity alone.
  Widget* widget = nullptr;
};

std::string id_text_of(std::string_view (*id_text)()) { return id_text ? std::string(id_text()) : "<none>"; }

// Maps translated option labels back to keys for the comparison.
std::string key_of(const std::string& text, const std::vector<std::string>& keys) {
  // The first key whose translation matches wins, so the candidates should come from the case
  // under test. A text without a match is returned as it is and shows up in the failure output.
  for (const std::string& key : keys)
    if (ui_text(key) == text) return key;
  return text;
}

// Reads a choice group over the enum E, or returns false without touching `out`. Callers can
// therefore try one enum after another on the same Control.
template <class E>
bool read_choice(Widget* widget, const std::vector<std::string>& keys, Control& out) {
  auto* group = dynamic_cast<ChoiceButtons<E>*>(widget);
  if (!group) return false;
  // Only a binding that queues its change as a message carries a property to read back. A group
  // bound in another way is not reported, and the caller's count of controls then comes out short.
  const auto* queued = std::get_if<typename ChoiceBinding<E>::ToQueue>(&group->binding.form);
  if (!queued) return false;
  const Property<E>& p = queued->property;
  out.row.kind = "choice";
  out.row.id = id_text_of(p.id_text);
  for (std::size_t i = 0; i < group->choices.size(); ++i) {
    const auto& option = group->choices[i];
    // An option worth other than its place would break the table's ordering.
    out.row.options.push_back(static_cast<std::size_t>(option.value) == i
                                  ? key_of(std::string(*option.label.text()), keys)
                                  : "<value " + std::to_string(int(option.value)) + ">");
  }
  // The default must be held as E itself. If another type were stored there, std::get would throw
  // instead of converting it.
  out.row.default_value = static_cast<double>(std::get<E>(p.default_value));
  out.setting = p.id;
  out.value = static_cast<double>(p.value);
  out.layout = group->layout_kind;
  return true;
}

// Shared by the int, float and slider widgets, whose properties offer the same members. T follows
// the type of the value, so the default must be stored in that same type.
template <class P>
void read_number(const char* kind, const P& p, Control& out) {
  using T = decltype(p.value);
  out.row = number(kind, id_text_of(p.id_text), static_cast<double>(*p.min.get()), static_cast<double>(*p.max.get()),
                   static_cast<double>(std::get<T>(p.default_value)));
  out.setting = p.id;
  out.value = static_cast<double>(p.value);
}

// The bound controls under `root` in order.
std::vector<Control> controls_in(Node& root, const std::vector<std::string>& option_keys) {
  std::vector<Control> out;
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  // Visits parents before children, which gives the controls in the order the page shows them; the
  // tables compare them by position.
  for (Node* node : nodes) {
    Widget* w = node->widget.get();
    // A fresh Control for each node, so nothing read from one widget can remain in the next.
    Control c;
    c.widget = w;
    if (auto* f = dynamic_cast<IntDragProperty<std::int32_t>*>(w)) {
      read_number("int", f->property, c);
    } else if (auto* g = dynamic_cast<FloatDragProperty*>(w)) {
      read_number("float", g->property, c);
    } else if (auto* s = dynamic_cast<PropertySlider*>(w)) {
      read_number("slider", s->property, c);
    } else if (!(read_choice<GradientSpace>(w, option_keys, c) || read_choice<GradientShape>(w, option_keys, c) ||
                 read_choice<RepeatPattern>(w, option_keys, c) || read_choice<ViewportShapeKind>(w, option_keys, c) ||
                 read_choice<PixelGrowShape>(w, option_keys, c) || read_choice<SamplerSource>(w, option_keys, c) ||
                 read_choice<FilterMode>(w, option_keys, c) || read_choice<OrientationMode>(w, option_keys, c) ||
                 read_choice<SelectionOperation>(w, option_keys, c) ||
                 read_choice<MeshTopologyElement>(w, option_keys, c))) {
      // A widget that is none of these kinds, such as a label or a container, is skipped. A
      // control over an enum missing from the chain is skipped too, so a new choice type has to be
      // added above to be counted.
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Every setting id of the tool held by `preset`, by its id text.
std::map<std::string, UniqueId> setting_ids(const SharedToolPreset& preset) {
  // Collected from the tool itself and not from the page, so the ids serve as an independent
  // reference for what the controls are bound to.
  std::map<std::string, UniqueId> ids;
  // The guard is used without a check, so the preset must be neither locked for writing nor
  // poisoned. It stays alive during the visit because the settings are read through it.
  auto guard = preset->try_read();
  // The visitor is generic over the tool types, and for_each_setting walks the settings of the one
  // held. Two settings with the same id text would share an entry, and the later one would stay.
  std::visit([&ids](const auto& tool) {
    for_each_setting(tool, [&ids](SettingInfo info, const auto& setting) { ids[std::string(info.key)] = setting.id; });
  }, (*guard)->tool.value);
  return ids;
}

// Compares the built controls with a table in both directions: the counts must agree, so an extra
// control fails as well as a missing one. It then checks that each control is bound to the setting
// of the active tool and sits under its label.
TEST(ToolSettings, EachToolsRowsCarryTheirIdsBoundsDefaultsAndOptions) {
  struct Labeled {
    const char* label;
    Row row;
  };
  struct Case {
    ToolVariant variant;
    const char* section;  // the section holding the rows; none: the whole page
    std::vector<Labeled> rows;
  };
  // Numbers are given as minimum, maximum and default. The gradient's repeat count has 1, 16 and
  // 0, a default below its own minimum, and the row must carry it unchanged.
  const Case cases[] = {
      {ToolVariant::SmoothBrush,
       "inspector.tool.smooth_brush.section",
       {{"inspector.tool.smooth_brush.blur_radius", number("int", "smooth_kernel.smooth_radius_px", 1, 32, 5)}}},
      {ToolVariant::Gradient,
       "inspector.tool.gradient.section",
       {{"inspector.tool.gradient.space",
         choice("gradient_module.space", {"inspector.tool.gradient.viewport", "inspector.tool.gradient.scene"}, 1)},
        {"inspector.tool.gradient.shape",
         choice("gradient_module.shape",
                {"inspector.tool.gradient.linear", "inspector.tool.gradient.radial", "inspector.tool.gradient.angular"},
                0)}}},
      {ToolVariant::Gradient,
       "inspector.tool.gradient.pattern_section",
       {{"inspector.tool.gradient.repeat", number("int", "factor_pattern_map.repeat_count", 1, 16, 0)},
        {"inspector.tool.gradient.mode",
         choice("factor_pattern_map.repeat_pattern",
                {"inspector.tool.gradient.loop", "inspector.tool.gradient.ping_pong"}, 0)},
        {"inspector.tool.gradient.hardness", number("slider", "factor_pattern_map.hardness", 0, 1, 0)}}},
      {ToolVariant::PixelPencil,
       "inspector.tool.pixel_pencil.section",
       {{"inspector.tool.pixel_pencil.grow_pixels", number("int", "pixel_pencil_tool.grow_pixels", 0, 16, 0)},
        {"inspector.tool.pixel_pencil.shape",
         choice("pixel_pencil_tool.grow_shape",
                {"inspector.tool.pixel_pencil.square", "inspector.tool.pixel_pencil.diamond"}, 0)}}},
      {ToolVariant::Sampler,
       "inspector.tool.sampler.section",
       {{"inspector.tool.sampler.source",
         choice("sampler_tool.source", {"inspector.tool.sampler.active_layer", "inspector.tool.sampler.combined"}, 0)},
        {"inspector.tool.sampler.average_radius", number("int", "sampler_tool.average_radius", 0, 16, 0)}}},
      {ToolVariant::Filter,
       "inspector.tool.filter.mode_section",
       {{"inspector.tool.filter.mode",
         choice("filter_tool.mode",
                {"export.selector.channel.red", "export.selector.channel.green", "export.selector.channel.blue",
                 "inspector.tool.modules.jitter.hue", "inspector.tool.modules.jitter.saturation",
                 "inspector.tool.modules.jitter.value"},
                0)}}},
      {ToolVariant::Decal,
       "inspector.tool.anchor.decal_section",
       {{"inspector.tool.anchor.orientation",
         choice("decal_anchor_sampler_provider.orientation_mode",
                {"inspector.tool.anchor.fixed", "inspector.tool.anchor.rake"}, 0)}}},
      {ToolVariant::Fill,
       nullptr,
       {{"inspector.tool.fill.element",
         choice("mesh_topology.element",
                {"inspector.tool.fill.single_triangle", "inspector.tool.fill.uv_island", "inspector.tool.fill.connected"},
                0)}}},
      {ToolVariant::TriangleSelection,
       nullptr,
       {{"inspector.tool.selection.operation",
         choice("selection_tool.operation",
                {"inspector.tool.selection.select", "inspector.tool.selection.add_to_selection",
                 "inspector.tool.selection.invert", "inspector.tool.selection.deselect"},
                0)},
        {"inspector.tool.selection.element",
         choice("mesh_topology.element",
                {"inspector.tool.selection.single_triangle", "inspector.tool.selection.uv_island",
                 "inspector.tool.selection.connected_component"},
                0)}}},
      {ToolVariant::PartialVisibility,
       nullptr,
       {{"inspector.tool.partial_visibility.element",
         choice("mesh_topology.element",
                {"inspector.tool.partial_visibility.single_triangle", "inspector.tool.partial_visibility.uv_island",
                 "inspector.tool.partial_visibility.connected_component"},
                0)}}},
  };
  for (const Case& c : cases) {
    const EditorState state = editor_with(c.variant, 1);
    Node page = page_of(state);
    // A named section limits the search, which lets Gradient appear twice, once for each of its
    // sections. Without one, the whole page is searched.
    Node* scope = c.section ? find_node(page, ui_text(c.section)) : &page;
    ASSERT_NE(scope, nullptr) << (c.section ? c.section : "page");
    // Only this case's option keys are used to turn labels back into keys, so an equal translation
    // elsewhere in the program cannot be picked by mistake.
    std::vector<std::string> keys;
    for (const Labeled& l : c.rows) keys.insert(keys.end(), l.row.options.begin(), l.row.options.end());
    const std::vector<Control> controls = controls_in(*scope, keys);
    const std::map<std::string, UniqueId> ids = setting_ids(state.selected_tool);
    // Asserted before the loop, which uses one index for both lists.
    ASSERT_EQ(controls.size(), c.rows.size()) << int(c.variant);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const Labeled& expected = c.rows[i];
      EXPECT_EQ(controls[i].row, expected.row) << expected.label;
      // Bound to the tool's own setting of that id text.
      ASSERT_EQ(ids.count(expected.row.id), 1u) << expected.row.id;
      EXPECT_EQ(controls[i].setting, ids.at(expected.row.id)) << expected.label;
      // Under its translated label, with choices laid out as a column except the decal's.
      Node* labeled = find_node(*scope, ui_text(expected.label));
      ASSERT_NE(labeled, nullptr) << expected.label;
      // The label's node must contain the very widget that was read, compared by pointer. An equal
      // control under another label would not do.
      std::vector<Node*> under;
      collect_preorder(*labeled, under);
      EXPECT_TRUE(std::any_of(under.begin(), under.end(), [&](Node* n) { return n->widget.get() == controls[i].widget; }))
          << expected.label;
      if (expected.row.kind == "choice") {
        // The expected layout value is 0 for the decal's orientation and 1 for the other choices
        // in the table.
        EXPECT_EQ(controls[i].layout, c.variant == ToolVariant::Decal ? 0u : 1u) << expected.label;
      }
    }
  }
}

// Sets the stored shape, builds the page anew and compares the ids of the controls shown. Star has
// three, Polygon two and the other shapes only the shape choice itself.
TEST(ToolSettings, ShapeClipShowsPointsForStarAndPolygonAndTheInnerRadiusForStarOnly) {
  const struct {
    ViewportShapeKind shape;
    std::vector<std::string> ids;
  } cases[] = {
      {ViewportShapeKind::Lasso, {"viewport_shape.shape"}},
      {ViewportShapeKind::Rectangle, {"viewport_shape.shape"}},
      {ViewportShapeKind::Circle, {"viewport_shape.shape"}},
      {ViewportShapeKind::Star,
       {"viewport_shape.shape", "viewport_shape.point_count", "viewport_shape.star_inner_radius"}},
      {ViewportShapeKind::Polygon, {"viewport_shape.shape", "viewport_shape.point_count"}},
  };
  // What each row looks like whenever it is shown. The inner radius uses float literals because
  // the setting's floats are widened to double: 0.1f widened does not equal the double 0.1.
  const std::vector<Row> full = {
      choice("viewport_shape.shape",
             {"inspector.tool.shape_clip.lasso", "inspector.tool.shape_clip.rectangle", "inspector.tool.shape_clip.circle",
              "inspector.tool.shape_clip.star", "inspector.tool.shape_clip.polygon"},
             0),
      number("int", "viewport_shape.point_count", 3, 32, 5),
      number("float", "viewport_shape.star_inner_radius", 0.1f, 0.9f, 0.5f)};
  for (const auto& c : cases) {
    EditorState state = editor_with(ToolVariant::ShapeClip, 1);
    {
      // The block releases the write lock before the page is built. With the lock still held, the
      // builder would give no page and the section would not be found.
      auto tool = state.selected_tool->try_write();
      (*tool)->tool.get<ToolVariant::ShapeClip>().shape.shape.value = c.shape;
    }
    Node page = page_of(state);
    Node* section = find_node(page, ui_text("inspector.tool.shape_clip.shape"));
    ASSERT_NE(section, nullptr);
    const std::vector<Control> controls = controls_in(*section, full[0].options);
    std::vector<std::string> ids;
    for (const Control& control : controls) {
      ids.push_back(control.row.id);
      for (const Row& row : full)
        if (row.id == control.row.id) {
          EXPECT_EQ(control.row, row);
        }
    }
    // Order counts here as well: the shape choice comes first, then the point count, then the
    // inner radius.
    EXPECT_EQ(ids, c.ids) << int(c.shape);
    // The first control must show the shape just written, while its row above still reports the
    // default of 0.
    EXPECT_EQ(controls.at(0).value, static_cast<double>(c.shape));
  }
}

// The page in a harness, over the stored state of `variant`'s tool.
struct PageHarness : uitest::StateHarness {
  explicit PageHarness(ToolVariant variant, std::uint8_t tab = 1)
      : StateHarness(editor_with(variant, tab), [](const EditorState& s) { return page_of(s); }, 1600, 1400) {}
  // Looks the id up in the tool the app holds now. An id text the tool does not have makes at()
  // throw, so a misspelt one cannot pass silently.
  UniqueId id_of(const std::string& id_text) { return setting_ids(app.editor.selected_tool).at(id_text); }
};

// The bounds limit what an edit can send, not what is shown: the stored 0 lies below the minimum
// of 1 and is still displayed as 0.
TEST(ToolSettings, TheGradientRepeatShowsItsStoredZeroAndAnEditLandsBetweenOneAndSixteen) {
  PageHarness h(ToolVariant::Gradient);
  Node* field = h.kit.find_widget<IntDragProperty<std::int32_t>>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(ViewHarness::widget_of<IntDragProperty<std::int32_t>>(*field).property.value, 0);
  const testkit::RectPx r = testkit::rect_px(*field);
  const float x = r.x + r.width / 2, y = r.y + r.height / 2;
  // Travel in px; the field moves 0.1 per px from the stored value.
  for (const auto& [travel, lands] : {std::pair{8.0f, 1}, std::pair{-200.0f, 1}, std::pair{60.0f, 6},
                                      std::pair{300.0f, 16}}) {
    h.kit.press(x, y);
    // The pointer moves in two steps, so the result must follow the whole travel from the press
    // and not just the last step.
    h.kit.drag(x + travel / 2, y);
    h.kit.drag(x + travel, y);
    h.kit.release(x + travel, y);
    const MessageList got = h.kit.take_messages();
    const auto changes = ViewHarness::messages_of<PropertyMessage>(got);
    ASSERT_FALSE(changes.empty()) << travel;
    // A drag may send several messages. The last one must be the commit, and it carries the final
    // value.
    const PropertyMessage& commit = *changes.back();
    EXPECT_EQ(commit.tag, property_tag::kCommit);
    EXPECT_EQ(commit.id, h.id_of("factor_pattern_map.repeat_count"));
    // value_as gives null when the message holds another type, so it is asserted before the value
    // is read.
    ASSERT_NE(commit.value_as<std::int32_t>(), nullptr);
    EXPECT_EQ(*commit.value_as<std::int32_t>(), lands) << travel;
    h.kit.rebuild();  // the stored value is still 0: nothing applies the message here
  }
}

// Each pick must send the enum's own type and not a bare integer: the checks ask for the value as
// that enum, and a message holding anything else fails them.
TEST(ToolSettings, APickSendsTheOptionInTheSettingsOwnType) {
  struct Case {
    ToolVariant variant;
    const char* option;
    const char* id;
    std::function<bool(const PropertyMessage&)> holds;
  };
  const Case cases[] = {
      {ToolVariant::Gradient, "inspector.tool.gradient.viewport", "gradient_module.space",
       [](const PropertyMessage& m) { return m.value_as<GradientSpace>() && *m.value_as<GradientSpace>() == GradientSpace::Viewport; }},
      {ToolVariant::Filter, "inspector.tool.modules.jitter.value", "filter_tool.mode",
       [](const PropertyMessage& m) { return m.value_as<FilterMode>() && *m.value_as<FilterMode>() == FilterMode::Value; }},
      {ToolVariant::Fill, "inspector.tool.fill.connected", "mesh_topology.element",
       [](const PropertyMessage& m) {
         return m.value_as<MeshTopologyElement>() &&
                *m.value_as<MeshTopologyElement>() == MeshTopologyElement::ConnectedComponent;
       }},
  };
  for (const Case& c : cases) {
    PageHarness h(c.variant);
    Node* option = nullptr;
    // Searches the whole tree by the translated label. If several labels had the same text, the
    // last one would be used, so an option's text has to be unique on the page.
    for (Node* n : h.kit.all_nodes())
      if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == ui_text(c.option)) option = n;
    ASSERT_NE(option, nullptr) << c.option;
    const testkit::RectPx r = testkit::rect_px(*option);
    // Pressed and released at one point, with 50 ms between, so the gesture is a click and not a
    // drag.
    h.kit.press(r.x + r.width / 2, r.y + r.height / 2);
    h.kit.advance_ms(50);
    h.kit.release(r.x + r.width / 2, r.y + r.height / 2);
    const MessageList got = h.kit.take_messages();
    const auto changes = ViewHarness::messages_of<PropertyMessage>(got);
    // A click sends exactly one message, and that is already the commit; there are no intermediate
    // ones as a drag may have.
    ASSERT_EQ(changes.size(), 1u) << c.option;
    EXPECT_EQ(changes[0]->id, h.id_of(c.id)) << c.option;
    EXPECT_EQ(changes[0]->tag, property_tag::kCommit);
    EXPECT_TRUE(c.holds(*changes[0])) << c.option;
  }
}

// Calls the section builders directly with default tools that belong to no preset. The state has
// neither a surface nor a tool, so the lists must come from the tool passed in.
TEST(ToolSettings, StampAndSmudgeSettingsListTheirModulesInOrder) {
  const EditorState state = EditorStateBuilder().build();
  StampTool stamp;
  Node stamp_settings = build_stamp_settings(state, stamp);
  SmudgeBrushTool smudge;
  Node smudge_settings = build_smudge_settings(state, smudge);
  // Takes the node by mutable reference and reads its first child, the column in the scroll area,
  // naming the parts the same way describe does.
  auto parts = [](Node& settings) {
    std::string out;
    for (const Node& part : settings.children.at(0).children) out += part_name(part) + ",";
    return out;
  };
  EXPECT_EQ(parts(stamp_settings), "falloff,");
  EXPECT_EQ(parts(smudge_settings), "falloff,dynamics,tip,jitter,stabilizer,sampler_module,");
  // The notices are also built on their own here, and each must show its translated text as its
  // only label.
  Node presets = no_presets_row();
  EXPECT_EQ(label_texts(presets), std::vector<std::string>{ui_text("inspector.tool.no_presets")});
  Node painting = no_painting_row();
  EXPECT_EQ(label_texts(painting), std::vector<std::string>{ui_text("inspector.tool.paint.no_painting")});
}

}  // namespace
}  // namespace orvel
