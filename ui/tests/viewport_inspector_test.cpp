/*
 * Checks the settings pages of the viewport panels and the inspector sections that wrap them.
 * Tests set fields in an editor state, build a page or section, and compare its rows, the tracked
 * field ids its controls carry and the options they mark. The fields are set before the build,
 * since the tree takes its rows and values from the state at that point. The last two tests run
 * the whole inspector in a harness, click its buttons and read the messages that come back; the
 * rest need no layout.
 */
#include "ui/viewport_inspector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/state/app_message.h"
#include "editor_fixture.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/label.h"
#include "toolkit/toggle.h"
#include "toolkit/view_test_kit.h"
#include "ui/color_widgets.h"
#include "ui/inspector_host.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using model::Background2d;
using model::Background3d;
using model::ShadingMode;
using model::ViewportSceneContent;
using testkit::ViewHarness;
using uitest::button_labelled;
using uitest::click;
using uitest::EditorApp;
using uitest::StateView;
using uitest::widgets_in;

// A state with `count` panels numbered 1000, 2000, ... and the given contents.
EditorState panel_state(std::vector<ViewportSceneContent> contents) {
  EditorState state = uitest::make_editor_state();
  state.model.layout.panels.clear();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    model::Panel panel;
    // Each panel gets an id far from its neighbour's, because a section's node ids are made from
    // it: the section uses 1000 and its view switch 1000 + 256, which can't run into the next
    // panel's 2000.
    panel.id_hash = 1000 * (i + 1);
    panel.content = contents[i];
    state.model.layout.panels.push_back(std::move(panel));
  }
  state.model.layout.distribution =
      contents.size() > 1 ? model::PanelDistribution::Split : model::PanelDistribution::Single;
  return state;
}

// The page's rows by label key, "-" for a separator. Labels are looked up the way the page
// does, so the comparison holds in any locale whose texts differ between rows.
std::vector<std::string> row_keys(const Node& page, const std::vector<std::string>& known_keys) {
  std::vector<std::string> out;
  for (const Node& row : page.children) {
    if (dynamic_cast<const Separator*>(row.widget.get())) {
      out.emplace_back("-");
      continue;
    }
    // A row that matches no known key stays in the list as "?", so an unexpected row fails the
    // comparison instead of vanishing.
    std::string found = "?";
    // A row's node id is made from its label text. The loop has no early exit, so if two keys
    // shared a text the later key would win.
    for (const std::string& key : known_keys)
      if (row.id == node_id(ui_text(key))) found = key;
    out.push_back(found);
  }
  return out;
}

const std::vector<std::string> kScene3dKeys = {
    "inspector.viewport.scene.shading",           "inspector.viewport.scene.environment_intensity",
    "inspector.viewport.scene.light_anchor",      "inspector.viewport.scene.light_intensity",
    "inspector.viewport.scene.ambient",           "inspector.viewport.scene.specular",
    "inspector.viewport.scene.roughness",         "inspector.viewport.scene.normal_mapping",
    "inspector.viewport.scene.background",        "inspector.viewport.scene.background_color",
    "inspector.viewport.scene.wireframe_opacity", "inspector.viewport.scene.wireframe_value"};

std::vector<std::string> short_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  // Keeps what follows the last dot: "inspector.viewport.scene.ambient" becomes "ambient". For "?"
  // rfind finds no dot and returns npos, and npos + 1 wraps to 0, so the mark passes through
  // whole.
  for (const std::string& key : keys) out.push_back(key == "-" ? key : key.substr(key.rfind('.') + 1));
  return out;
}

TEST(PanelSettingsPage, Scene3dRowsFollowShadingBackgroundAndWireframeOpacity) {
  // NaN differs from zero yet isn't greater than it, so these cases fail if the page tests the
  // opacity with != 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::string> shaded_rows = {"light_anchor", "light_intensity", "ambient", "specular", "roughness"};
  struct Case {
    ShadingMode shading;
    Background3d background;
    float wireframe_opacity;
    std::vector<std::string> middle;  // rows between shading and normal mapping
    bool color_row;
    bool wire_value_row;
  };
  // Each group of rows hangs on one field. Shaded brings the five light and surface rows, Pbr the
  // environment intensity, and Flat neither; a mode other than the named ones, here 9, is treated
  // like Flat. The colour row appears for the Color background alone, so Environment has none. The
  // wireframe value row needs an opacity above zero: 0.5 shows it, 0 and NaN don't.
  const Case cases[] = {
      {ShadingMode::Flat, Background3d::Default, 0.0f, {}, false, false},
      {ShadingMode::Flat, Background3d::Color, 0.5f, {}, true, true},
      {ShadingMode::Shaded, Background3d::Color, 0.0f, shaded_rows, true, false},
      {ShadingMode::Shaded, Background3d::Environment, nan, shaded_rows, false, false},
      {ShadingMode::Pbr, Background3d::Color, nan, {"environment_intensity"}, true, false},
      {ShadingMode::Pbr, Background3d::Default, 0.5f, {"environment_intensity"}, false, true},
      {static_cast<ShadingMode>(9), Background3d::Default, 0.0f, {}, false, false},
  };
  for (const Case& c : cases) {
    EditorState state = panel_state({ViewportSceneContent::Scene3d});
    model::Scene3dPanelSettings& s = state.model.layout.panels[0].settings_3d;
    s.shading_mode.value = c.shading;
    s.background.value = c.background;
    s.wireframe_opacity.value = c.wireframe_opacity;

    std::vector<std::string> expected = {"shading"};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.insert(expected.end(), {"normal_mapping", "-", "background"});
    if (c.color_row) expected.push_back("background_color");
    expected.insert(expected.end(), {"-", "wireframe_opacity"});
    if (c.wire_value_row) expected.push_back("wireframe_value");

    std::optional<Node> page = build_panel_settings_page(state, 0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->id, node_id("scene3d_settings_inspector"));
    EXPECT_EQ(short_keys(row_keys(*page, kScene3dKeys)), expected)
        << int(c.shading) << " " << int(c.background) << " " << c.wireframe_opacity;
  }
}

// One surface over texture set 0 of the given reference resolution.
EditorState uv_state(std::optional<std::size_t> active_surface, std::optional<std::size_t> set_of_surface,
                     std::uint32_t width, std::uint32_t height) {
  EditorState state = panel_state({ViewportSceneContent::Uv2d});
  model::TextureSet set;
  set.reference_resolution = {width, height};
  set.uv_aspect_ratio = model::TextureSetUvAspectRatio::Square;
  state.model.texture_sets.push_back(std::move(set));
  model::MeshSurface surface;
  // Without a value the surface keeps its default texture set index, which the "no texture set"
  // case relies on. A given index is stored unchecked, so a case can point past the single set.
  if (set_of_surface) surface.texture_set_idx = *set_of_surface;
  state.model.surfaces.surfaces.push_back(std::move(surface));
  state.model.surfaces.active_surface_idx = active_surface;
  return state;
}

TEST(PanelSettingsPage, UvRowsAndTheAspectRowOnlyForAnActiveNonSquareSet) {
  const std::vector<std::string> keys = {
      "inspector.viewport.uv.wire_opacity", "inspector.viewport.uv.wire_value",
      "inspector.viewport.uv.padding_opacity", "inspector.viewport.uv.background",
      "inspector.viewport.uv.background_color", "inspector.viewport.uv.aspect_ratio"};
  struct Case {
    const char* name;
    EditorState state;
    float wire_opacity;
    Background2d background;
    std::vector<std::string> rows;
  };
  // The aspect row needs the whole chain to hold: an active index, a surface at that index, a set
  // index on it, a set there, and a width different from the height. The first case meets all of
  // it with 2048 by 1024, and each of the others breaks one link, for instance surface 3 or set 4
  // where only index 0 exists. The wire value row goes with an opacity above zero, 0.4 against 0.
  Case cases[] = {
      {"non-square", uv_state(0, 0, 2048, 1024), 0.4f, Background2d::Default,
       {"wire_opacity", "wire_value", "padding_opacity", "-", "background", "aspect_ratio"}},
      {"square", uv_state(0, 0, 1024, 1024), 0.0f, Background2d::Color,
       {"wire_opacity", "padding_opacity", "-", "background", "background_color"}},
      {"no active surface", uv_state(std::nullopt, 0, 2048, 1024), 0.4f, Background2d::Default,
       {"wire_opacity", "wire_value", "padding_opacity", "-", "background"}},
      {"active past the end", uv_state(3, 0, 2048, 1024), 0.4f, Background2d::Default,
       {"wire_opacity", "wire_value", "padding_opacity", "-", "background"}},
      {"no texture set", uv_state(0, std::nullopt, 2048, 1024), 0.4f, Background2d::Default,
       {"wire_opacity", "wire_value", "padding_opacity", "-", "background"}},
      {"set past the end", uv_state(0, 4, 2048, 1024), 0.4f, Background2d::Default,
       {"wire_opacity", "wire_value", "padding_opacity", "-", "background"}},
  };
  for (Case& c : cases) {
    model::Scene2dPanelSettings& s = c.state.model.layout.panels[0].settings_2d;
    s.uv_wire_opacity.value = c.wire_opacity;
    s.background.value = c.background;
    std::optional<Node> page = build_panel_settings_page(c.state, 0);
    ASSERT_TRUE(page) << c.name;
    EXPECT_EQ(page->id, node_id("uv_settings_inspector")) << c.name;
    EXPECT_EQ(short_keys(row_keys(*page, keys)), c.rows) << c.name;
  }

  // The aspect choice: "Square" first, marked from the set, and a pick names the set.
  std::optional<Node> page = build_panel_settings_page(cases[0].state, 0);
  auto choices = widgets_in<ChoiceButtons<model::TextureSetUvAspectRatio>>(*page);
  ASSERT_EQ(choices.size(), 1u);
  const auto& aspect = *choices[0];
  ASSERT_EQ(aspect.choices.size(), 2u);
  EXPECT_EQ(*aspect.choices[0].label.text(), ui_text("inspector.viewport.uv.square"));
  EXPECT_EQ(aspect.choices[0].value, model::TextureSetUvAspectRatio::Square);
  EXPECT_EQ(*aspect.choices[1].label.text(), ui_text("inspector.viewport.uv.texture_size"));
  // Index 0 is Square, the ratio uv_state stores in the set, although the set's resolution is not
  // square.
  EXPECT_EQ(aspect.selected_index(), std::optional<std::size_t>(0));
  FrameOutput pick = aspect.binding.pick_output(model::TextureSetUvAspectRatio::ReferenceResolution);
  ASSERT_EQ(pick.messages.size(), 1u);
  EXPECT_EQ(*message_as<AppMessage>(*pick.messages[0]),
            AppMessage(AppMessage::SetTextureSetUvAspectRatio{0, model::TextureSetUvAspectRatio::ReferenceResolution}));
}

TEST(PanelSettingsPage, ReferenceBoardPageAlsoServesUnknownContent) {
  // A content value without a page of its own, here 200, falls back to the reference board's page.
  for (const auto content : {ViewportSceneContent::ReferenceBoard, static_cast<ViewportSceneContent>(200)}) {
    for (const Background2d background : {Background2d::Default, Background2d::Color}) {
      EditorState state = panel_state({content});
      state.model.layout.panels[0].settings_reference_board.background.value = background;
      std::optional<Node> page = build_panel_settings_page(state, 0);
      ASSERT_TRUE(page);
      EXPECT_EQ(page->id, node_id("reference_board_settings_inspector"));
      const std::vector<std::string> expected =
          background == Background2d::Color ? std::vector<std::string>{"background", "color"}
                                            : std::vector<std::string>{"background"};
      EXPECT_EQ(short_keys(row_keys(*page, {"inspector.viewport.reference_board.background",
                                            "inspector.viewport.reference_board.color"})),
                expected);
    }
  }
  // With one panel, index 1 has no record, so there is no page at all, unlike unknown content,
  // which still gets one.
  EXPECT_FALSE(build_panel_settings_page(panel_state({ViewportSceneContent::Scene3d}), 1));
}

TEST(PanelSettingsPage, BackgroundSwatchShowsTheStraightOpaqueColourAndKeepsTheStoredOne) {
  struct Case {
    model::Color stored;
    model::Color shown;
  };
  // Stored colours are premultiplied, so the shown one divides by alpha and is made opaque: 0.25 /
  // 0.5 gives 0.5. At alpha 0 a division is impossible and the result is opaque black, although
  // the stored channels are not zero. With alpha 1 the colour is unchanged.
  const Case cases[] = {
      {{0.3f, 0.2f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
      {{0.25f, 0.25f, 0.25f, 0.5f}, {0.5f, 0.5f, 0.5f, 1.0f}},
      {{0.2f, 0.4f, 0.6f, 1.0f}, {0.2f, 0.4f, 0.6f, 1.0f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_background_color(c.stored), c.shown);
    for (const auto content : {ViewportSceneContent::Scene3d, ViewportSceneContent::Uv2d,
                               ViewportSceneContent::ReferenceBoard}) {
      EditorState state = panel_state({content});
      model::Panel& p = state.model.layout.panels[0];
      // All three records are set, so the colour row exists whichever content the loop is at.
      p.settings_3d.background.value = Background3d::Color;
      p.settings_2d.background.value = Background2d::Color;
      p.settings_reference_board.background.value = Background2d::Color;
      p.settings_3d.background_color.value = p.settings_2d.background_color.value =
          p.settings_reference_board.background_color.value = c.stored;
      std::optional<Node> page = build_panel_settings_page(state, 0);
      auto swatches = widgets_in<ColorSwatch<model::Color>>(*page);
      ASSERT_EQ(swatches.size(), 1u);
      EXPECT_EQ(swatches[0]->property.value, c.shown);
      // The swatch keeps the stored colour beside the shown one, because the stored alpha can't be
      // worked out from an opaque colour.
      EXPECT_EQ(swatches[0]->stored, std::optional<model::Color>(c.stored));
      const auto* fallback = std::get_if<model::Color>(&swatches[0]->property.default_value);
      ASSERT_NE(fallback, nullptr);
      // The parentheses around the braces are needed: the macro would otherwise split its
      // arguments at the commas.
      EXPECT_EQ(*fallback, (model::Color{0.5f, 0.5f, 0.5f, 1.0f}));
    }
  }
}

// Every control of a page with the tracked id and the property name it is bound to.
std::map<std::uint64_t, std::string> bound_controls(Node& page) {
  // Keyed by id, so two controls bound to the same field fall together into one entry and the row
  // count in the test below comes out short.
  std::map<std::uint64_t, std::string> out;
  auto note = [&out](const auto& property) { out[property.id.value] = std::string(property.id_text()); };
  for (auto* w : widgets_in<PropertySlider>(page)) note(w->property);
  for (auto* w : widgets_in<Toggle>(page)) note(w->property);
  for (auto* w : widgets_in<ColorSwatch<model::Color>>(page)) note(w->property);
  auto choices = [&](auto tag) {
    using E = decltype(tag);
    // std::get throws if a binding has another form than the queued property one, so a settings
    // choice that stops writing through its field fails the test.
    for (auto* w : widgets_in<ChoiceButtons<E>>(page))
      note(std::get<typename ChoiceBinding<E>::ToQueue>(w->binding.form).property);
  };
  // A new enum among the pages' choices has to be added here, or its controls are left out of the
  // map.
  choices(ShadingMode{});
  choices(model::LightAnchor{});
  choices(Background3d{});
  choices(Background2d{});
  return out;
}

// The ids of a settings record's fields with their property names ("record.field").
template <class Record>
std::map<std::uint64_t, std::string> field_names(const Record& record, const std::string& prefix) {
  std::map<std::uint64_t, std::string> out;
  // Walks the record's tuple of field descriptors with a fold over the comma operator. Each
  // descriptor supplies the field through of() and its name, and the entry reads prefix, dot,
  // name, the form the controls' id_text has.
  std::apply([&](const auto&... f) { ((out[f.of(record).id.value] = prefix + "." + std::string(f.name)), ...); },
             Record::fields());
  return out;
}

TEST(PanelSettingsPage, EachControlIsBoundToItsOwnPanelsFieldByIdAndName) {
  for (const auto content : {ViewportSceneContent::Scene3d, ViewportSceneContent::Uv2d,
                             ViewportSceneContent::ReferenceBoard}) {
    for (const ShadingMode shading : {ShadingMode::Shaded, ShadingMode::Pbr}) {
      // Two panels with the same content, so that a control wired to the other panel's field shows
      // up as an unknown id.
      EditorState state = panel_state({content, content});
      for (model::Panel& p : state.model.layout.panels) {
        p.settings_3d.shading_mode.value = shading;
        p.settings_3d.background.value = Background3d::Color;
        p.settings_3d.wireframe_opacity.value = 0.5f;
        p.settings_2d.background.value = Background2d::Color;
        p.settings_reference_board.background.value = Background2d::Color;
      }
      std::map<std::uint64_t, std::string> seen[2];
      for (std::size_t i = 0; i < 2; ++i) {
        const model::Panel& p = state.model.layout.panels[i];
        std::map<std::uint64_t, std::string> expected = field_names(p.settings_3d, "scene3d_panel_settings");
        expected.merge(field_names(p.settings_2d, "scene2d_panel_settings"));
        expected.merge(field_names(p.settings_reference_board, "reference_board_panel_settings"));
        std::optional<Node> page = build_panel_settings_page(state, i);
        seen[i] = bound_controls(*page);
        for (const auto& [id, name] : seen[i]) {
          ASSERT_TRUE(expected.count(id)) << name << " is bound to an id outside panel " << i;
          EXPECT_EQ(expected.at(id), name);
        }
      }
      // Counts the rows with a control. Shaded has shading, five light and surface rows, normal
      // mapping, two for the background and two for the wireframe, 11 in all. Pbr has one row in
      // place of the five, so 7. UV reaches 5 only with its wire value row, which rests on the
      // default wire opacity, as the test doesn't set it. The reference board has the background
      // and its colour.
      const std::size_t rows = content == ViewportSceneContent::Scene3d
                                   ? (shading == ShadingMode::Shaded ? 11u : 7u)
                                   : content == ViewportSceneContent::Uv2d ? 5u : 2u;
      EXPECT_EQ(seen[0].size(), rows);
      EXPECT_EQ(seen[1].size(), rows);
      // No id may occur on both pages, otherwise an edit in one panel would also address the
      // other's field.
      for (const auto& entry : seen[0]) EXPECT_EQ(seen[1].count(entry.first), 0u) << entry.second;
    }
  }
}

// ---- the viewport inspector ----

TEST(ViewportInspector, EachPanelHasItsOwnIdentitySwitchAndCloseButtonWhenClosable) {
  EditorState state = panel_state({ViewportSceneContent::Uv2d, ViewportSceneContent::ReferenceBoard});
  EXPECT_FALSE(build_viewport_panel_section(state, 2, true));

  for (const bool closable : {false, true}) {
    for (std::size_t i = 0; i < 2; ++i) {
      std::optional<Node> section = build_viewport_panel_section(state, i, closable);
      ASSERT_TRUE(section);
      const std::uint64_t id_hash = 1000 * (i + 1);
      EXPECT_EQ(section->id, id_hash);
      std::vector<Node*> nodes;
      collect_preorder(*section, nodes);
      ChoiceButtons<ViewportSceneContent>* view_switch = nullptr;
      std::size_t close_buttons = 0;
      for (Node* n : nodes) {
        if (auto* w = dynamic_cast<ChoiceButtons<ViewportSceneContent>*>(n->widget.get())) {
          // The switch's id is the section's plus 256, so panel 1000 has 1256 and panel 2000 has
          // 2256, and the two switches stay distinct when both sections are in one tree.
          EXPECT_EQ(n->id, id_hash + 256);
          view_switch = w;
        }
        if (n->id == node_id("close_panel")) ++close_buttons;
      }
      ASSERT_NE(view_switch, nullptr);
      std::vector<std::string> labels;
      for (const auto& option : view_switch->choices) labels.emplace_back(*option.label.text());
      EXPECT_EQ(labels, (std::vector<std::string>{ui_text("inspector.viewport.view_3d"),
                                                   ui_text("inspector.viewport.view_uv"),
                                                   ui_text("inspector.viewport.view_references")}));
      // The options stand in the order 3D, UV, references, so the UV panel marks 1 and the
      // reference board 2.
      EXPECT_EQ(view_switch->selected_index(), std::optional<std::size_t>(i == 0 ? 1 : 2));
      EXPECT_EQ(close_buttons, closable ? 1u : 0u);
      // The settings page of the panel's content sits in the section.
      const char* page = i == 0 ? "uv_settings_inspector" : "reference_board_settings_inspector";
      EXPECT_NE(uitest::find_node(*section, page), nullptr);
    }
  }

  // A stray content byte shows the reference board, marked as such.
  state.model.layout.panels[0].content = static_cast<ViewportSceneContent>(77);
  std::optional<Node> stray = build_viewport_panel_section(state, 0, false);
  ASSERT_TRUE(stray);
  EXPECT_NE(uitest::find_node(*stray, "reference_board_settings_inspector"), nullptr);
  EXPECT_EQ(widgets_in<ChoiceButtons<ViewportSceneContent>>(*stray).at(0)->selected_index(),
            std::optional<std::size_t>(2));
}

TEST(ViewportInspector, SwitchPicksAndTheCloseButtonSendTheirPanelsMessages) {
  EditorApp app(panel_state({ViewportSceneContent::Scene3d, ViewportSceneContent::Scene3d}));
  ViewHarness kit(std::make_unique<StateView>([](const EditorState& s) { return build_inspector_host(s, 3); }), 600,
                  1800);
  kit.app = &app;
  kit.rebuild();
  // Empties the queue, so that the first step counts its own message only.
  kit.take_messages();

  // Looked up again for every step: each accepted message rebuilds the tree.
  auto section = [&kit](std::size_t panel) -> Node* {
    // The result is null unless exactly one node carries the panel's id, so a duplicate fails the
    // step as surely as a missing section.
    std::vector<Node*> found;
    for (Node* n : kit.all_nodes())
      if (n->id == 1000 * (panel + 1)) found.push_back(n);
    return found.size() == 1 ? found[0] : nullptr;
  };

  struct Step {
    std::size_t section;
    std::string text;  // empty: the close button
    AppMessage expected;
  };
  const Step steps[] = {
      {1, ui_text("inspector.viewport.view_uv"), AppMessage(AppMessage::SetPanelContent{1, ViewportSceneContent::Uv2d})},
      {0, ui_text("inspector.viewport.view_references"),
       AppMessage(AppMessage::SetPanelContent{0, ViewportSceneContent::ReferenceBoard})},
      // The current option still sends its message.
      {0, ui_text("inspector.viewport.view_3d"), AppMessage(AppMessage::SetPanelContent{0, ViewportSceneContent::Scene3d})},
      {0, "", AppMessage(AppMessage::ClosePanel{0})},
      {1, "", AppMessage(AppMessage::ClosePanel{1})},
  };
  for (const Step& step : steps) {
    Node* within = section(step.section);
    ASSERT_NE(within, nullptr) << step.section;
    // Both sections have buttons with the same labels and ids, so the search stays inside the
    // step's section.
    Node* target = step.text.empty() ? uitest::find_node(*within, "close_panel") : button_labelled(*within, step.text);
    ASSERT_NE(target, nullptr) << step.text;
    click(kit, *target);
    const MessageList received = kit.take_messages();
    const auto actions = ViewHarness::messages_of<AppMessage>(received);
    ASSERT_EQ(actions.size(), 1u) << step.text;
    EXPECT_EQ(*actions[0], step.expected) << step.text;
  }
}

TEST(ViewportInspector, SettingsPickSendsTheTypedValueForTheFieldsId) {
  EditorApp app(panel_state({ViewportSceneContent::Scene3d}));
  ViewHarness kit(std::make_unique<StateView>([](const EditorState& s) { return build_inspector_host(s, 3); }), 600,
                  1800);
  kit.app = &app;
  kit.rebuild();
  kit.take_messages();
  const model::Scene3dPanelSettings& s = app.editor.model.layout.panels[0].settings_3d;

  Node* page = kit.find("scene3d_settings_inspector");
  ASSERT_NE(page, nullptr);
  Node* pbr = button_labelled(*page, ui_text("inspector.viewport.scene.pbr"));
  ASSERT_NE(pbr, nullptr);
  click(kit, *pbr);
  MessageList received = kit.take_messages();
  auto changes = ViewHarness::messages_of<PropertyMessage>(received);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->id, s.shading_mode.id);
  // A click is a finished edit: one message, tagged as a commit, with no other property change
  // beside it.
  EXPECT_EQ(changes[0]->tag, property_tag::kCommit);
  // value_as gives null when the message holds another type, so this also checks that the enum
  // travels as itself and not as a number.
  ASSERT_NE(changes[0]->value_as<ShadingMode>(), nullptr);
  EXPECT_EQ(*changes[0]->value_as<ShadingMode>(), ShadingMode::Pbr);

  // Looked up from the root again, as the click above may have rebuilt the tree and left the page
  // pointer stale.
  Node* toggle = kit.find_widget<Toggle>();
  ASSERT_NE(toggle, nullptr);
  click(kit, *toggle);
  received = kit.take_messages();
  // Refilled together with received: the earlier pointers went with the list that was just
  // replaced.
  changes = ViewHarness::messages_of<PropertyMessage>(received);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->id, s.use_normal_mapping.id);
  ASSERT_NE(changes[0]->value_as<bool>(), nullptr);
  // Normal mapping is on in the starting state, and the toggle sends the opposite of what it
  // shows.
  EXPECT_FALSE(*changes[0]->value_as<bool>());
}

}  // namespace
}  // namespace orvel
