/*
 * Builds inspector pages from small hand-made editor states and checks the resulting node trees
 * without opening a window. Most tests take a state from layered_state, sometimes alter one field,
 * pass it with a page byte to build_inspector_host, and then search the flattened tree by node id
 * or label text. The reorder test goes further and calls the list's callback to inspect the
 * message it returns. The last test paints a framed panel and compares the recorded shapes.
 */
#include "ui/inspector_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/sort_container.h"
#include "editor_fixture.h"
#include "ui/inspector_frame.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

bool contains_id(Node& root, std::string_view id) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  for (Node* n : nodes)
    if (n->id == node_id(id)) return true;
  return false;
}

// Matches a label's whole text, not a part of it. Nodes with no widget or another widget type fail
// the cast and are skipped.
bool shows_text(Node& root, const std::string& text) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  for (Node* n : nodes)
    if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == text) return true;
  return false;
}

// One surface with texture set 0, holding `layers` layers with layer `active` active.
EditorState layered_state(std::size_t layers, std::optional<std::size_t> active) {
  EditorState state = uitest::make_editor_state();
  model::TextureSet set;
  for (std::size_t i = 0; i < layers; ++i) {
    model::CanvasLayer layer;
    layer.name = "Layer " + std::to_string(i);
    set.layers.push_back(std::move(layer));
  }
  // Stored without a range check, so a test can pass an index beyond the last layer, as
  // layered_state(2, 5) does.
  set.active_layer_idx = active;
  state.model.texture_sets.push_back(std::move(set));
  model::MeshSurface surface;
  // Index 0 means the set pushed above only while the fixture's state starts with no texture sets;
  // the active surface index below relies on the same for surfaces.
  surface.texture_set_idx = 0;
  state.model.surfaces.surfaces.push_back(std::move(surface));
  state.model.surfaces.active_surface_idx = 0;
  return state;
}

TEST(InspectorHost, PagesByByte) {
  const EditorState state = layered_state(1, 0);
  struct Case {
    std::uint8_t page;
    const char* id;
  };
  // Byte 7 has no page of its own and lands on the document page, just as 4 does. The failure text
  // casts the byte to int because a uint8_t would print as a character.
  for (const Case& c : {Case{0, "tool_inspector"}, Case{1, "layer_inspector"}, Case{2, "scene_inspector"},
                        Case{3, "viewport_inspector"}, Case{4, "document_inspector"}, Case{7, "document_inspector"}})
    EXPECT_EQ(build_inspector_host(state, c.page).id, node_id(c.id)) << int(c.page);
}

TEST(InspectorHost, DocumentPageIsTheDocumentPanel) {
  Node page = build_inspector_host(layered_state(1, 0), 4);
  EXPECT_EQ(page.id, node_id("document_inspector"));
  EXPECT_TRUE(shows_text(page, app_text("document.history.empty")));
}

TEST(InspectorHost, LayerPageFallsBackToMessageRows) {
  EditorState no_set = layered_state(1, 0);
  no_set.model.surfaces.surfaces[0].texture_set_idx.reset();
  Node page = build_inspector_host(no_set, 1);
  EXPECT_EQ(page.children.size(), 1u);
  EXPECT_TRUE(shows_text(page, ui_text("inspector.layer.no_texture_set_message")));
  EXPECT_FALSE(contains_id(page, "layer_list_inspector"));

  EditorState bad_set = layered_state(1, 0);
  // Only set 0 exists, so 3 is present but out of range, which gives a different message from the
  // missing index above.
  bad_set.model.surfaces.surfaces[0].texture_set_idx = 3;
  page = build_inspector_host(bad_set, 1);
  EXPECT_TRUE(shows_text(page, ui_text("inspector.layer.invalid_texture_set")));

  // Active index 5 with two layers counts as no active layer: the list still appears, but the
  // opacity row does not.
  page = build_inspector_host(layered_state(2, 5), 1);
  EXPECT_TRUE(contains_id(page, "layers_list"));
  EXPECT_TRUE(shows_text(page, ui_text("inspector.layer.no_active_layer")));
  EXPECT_FALSE(shows_text(page, ui_text("inspector.layer.opacity")));

  // Index 1 is the last valid one for two layers, so the active layer's rows appear.
  page = build_inspector_host(layered_state(2, 1), 1);
  EXPECT_TRUE(shows_text(page, ui_text("inspector.layer.opacity")));
  EXPECT_TRUE(shows_text(page, ui_text("inspector.layer.no_domains")));
}

TEST(InspectorHost, ReorderingTheLayerListRepositionsTheLayer) {
  Node page = build_inspector_host(layered_state(3, 0), 1);
  std::vector<Node*> nodes;
  collect_preorder(page, nodes);
  SortContainer* list = nullptr;
  for (Node* n : nodes)
    if (n->id == node_id("layers_list")) list = dynamic_cast<SortContainer*>(n->widget.get());
  // Stays null if the id is absent or its widget is not a SortContainer; the assert stops the test
  // before the dereference.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows.size(), 3u);
  std::unique_ptr<Message> moved = (*list->on_reorder)(2, 0);
  EXPECT_EQ(*message_as<AppMessage>(*moved), AppMessage(AppMessage::RepositionLayer{0, 2, 0}));
}

TEST(InspectorHost, ViewportPageShowsAddPanelOnlyWhenSingle) {
  EditorState state = layered_state(1, 0);
  state.model.layout.panels.resize(2);
  state.model.layout.panels[0].id_hash = 41;
  state.model.layout.panels[1].id_hash = 42;
  // Panel sections are known by their panels' numbers; each closable one has a close button.
  auto count = [](Node& root, NodeId id) {
    // Counts matches instead of testing presence, since the close buttons share one id and their
    // number matters.
    std::vector<Node*> nodes;
    collect_preorder(root, nodes);
    return std::count_if(nodes.begin(), nodes.end(), [id](const Node* n) { return n->id == id; });
  };
  // Both panels stay in the layout; only the distribution changes between the two builds, so it
  // alone decides whether panel 42 is shown.
  state.model.layout.distribution = model::PanelDistribution::Single;
  Node single = build_inspector_host(state, 3);
  EXPECT_EQ(count(single, 41), 1);
  EXPECT_EQ(count(single, 42), 0);
  EXPECT_EQ(count(single, node_id("close_panel")), 0);
  EXPECT_TRUE(contains_id(single, "empty_panel_slot_section"));

  state.model.layout.distribution = model::PanelDistribution::Split;
  Node split = build_inspector_host(state, 3);
  EXPECT_EQ(count(split, 41), 1);
  EXPECT_EQ(count(split, 42), 1);
  EXPECT_EQ(count(split, node_id("close_panel")), 2);
  EXPECT_FALSE(contains_id(split, "empty_panel_slot_section"));
}

TEST(InspectorHost, ToolPageWithoutSettingsEndsAfterTheGallery) {
  Node page = build_inspector_host(layered_state(1, 0), 0);
  // Guards the index below: size() - 2 is unsigned and would wrap around with fewer than two
  // children.
  ASSERT_GE(page.children.size(), 2u);
  const Node& gallery = page.children[page.children.size() - 2];
  EXPECT_EQ(gallery.id, node_id("tool_resource_gallery_scroll_container"));
  EXPECT_EQ(gallery.children.at(0).children.size(), 15u);
  EXPECT_NE(dynamic_cast<Separator*>(page.children.back().widget.get()), nullptr);
}

TEST(InspectorFrame, PaintsTheBackgroundOfTheThemeTheFrameIsPaintedWith) {
  // Built once, before either theme exists, so the background must take its colours from the
  // painter at paint time.
  Node framed = frame_inspector_panel(layered_state(1, 0), Node::container(1));
  ASSERT_EQ(framed.children.size(), 1u);
  for (const ThemeRecord& record : {dark_theme_record(), light_theme_record()}) {
    const Theme theme(record);
    Painter painter;
    painter.theme = &theme;
    painter.open_scope(1);
    painter.node_frame = LayoutRecord{0, 0, 320 * 256, 200 * 256};
    framed.widget->paint(painter, 0);
    Node literal = frame_inspector_panel(theme, Node::container(1));
    Painter expected;
    expected.theme = &theme;
    expected.open_scope(1);
    expected.node_frame = painter.node_frame;
    literal.widget->paint(expected, 0);
    // Two empty shape lists would compare equal, so the reference must have painted something.
    ASSERT_FALSE(expected.frame.shapes.empty());
    EXPECT_EQ(painter.frame.shapes, expected.frame.shapes) << theme.is_dark();
  }
}

}  // namespace
}  // namespace orvel
