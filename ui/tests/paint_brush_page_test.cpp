/*
 * Builds the paint section, the paint brush page and the tracing pattern section from hand-made
 * settings and checks the resulting node trees. Small helpers flatten a tree into a list of label
 * keys or names, so a single comparison covers which rows exist and in what order. Choices are
 * checked through the message a control has prepared, which is compared directly or applied to the
 * kernel. The preset test also taps a button in a harness, where the test itself stores the picked
 * preset in the state and rebuilds before looking at the highlight.
 */
#include "ui/tool_inspector_sections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/tool/tool_options.h"
#include "editor_fixture.h"
#include "inspector_rows.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "support/state_harness.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/curve_editor.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/keypad.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/texture_view.h"
#include "toolkit/toggle.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/scene_inspector.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using testkit::ViewHarness;
using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::label_texts;
using uitest::row_labels;
using uitest::sent_by;
using uitest::StateHarness;
using uitest::StateView;
using uitest::widgets_in;

// Returns bare pointers, so callers keep the message list in a local for as long as they read the
// result.
std::vector<const AppMessage*> app_messages(const MessageList& list) { return ViewHarness::messages_of<AppMessage>(list); }

// The rows of the paint section by label key, "separator" or "slot".
std::vector<std::string> paint_rows(Node& section) {
  // Rows are matched by the id made from the translated text of a key, not from the key itself, so
  // the lookup follows whatever text ui_text gives at that moment.
  static const char* kKeys[] = {"inspector.tool.paint.operation", "inspector.tool.paint.blend_mode",
                                "inspector.tool.paint.color_source", "inspector.tool.paint.scale",
                                "inspector.tool.paint.fade"};
  std::vector<std::string> out;
  // The rows sit under the first child of the section. A section without children makes at()
  // throw, which fails the test instead of reading past the end.
  for (Node& row : section.children.at(0).children) {
    // An unrecognised row stays in the list as "?", so an unexpected extra row breaks the
    // comparison instead of going unnoticed.
    std::string name = "?";
    if (dynamic_cast<Separator*>(row.widget.get())) name = "separator";
    if (row.id == node_id("asset_slot_0")) name = "slot";
    for (const char* key : kKeys)
      if (row.id == node_id(ui_text(key))) name = key;
    out.push_back(name);
  }
  return out;
}

// Runs the section builder over a table of operation, colour source and slot count. Erase reduces
// the section to the operation row, while Paint starts from the base rows and adds those its
// source needs: none for the active colour, a slot for Image and Stencil, and slot, scale and fade
// for Triplanar.
TEST(PaintSection, RowsFollowTheOperationAndTheColourSource) {
  const EditorState state = EditorStateBuilder().build();
  const std::vector<std::string> base = {"inspector.tool.paint.operation", "inspector.tool.paint.blend_mode", "separator",
                                         "inspector.tool.paint.color_source"};
  // Copies the base rows before appending, so base stays usable for the cases that expect it
  // unchanged.
  auto with = [&base](std::vector<std::string> extra) {
    std::vector<std::string> rows = base;
    rows.insert(rows.end(), extra.begin(), extra.end());
    return rows;
  };
  const struct {
    SurfaceOperation operation;
    PaintColorSource source;
    // Decides whether the slot row can appear: Image gets it with 4 slots but not with 2, and
    // Stencil gets it with 3.
    std::size_t slot_count;
    std::vector<std::string> rows;
    // Number of choices in the colour source control, where 0 means the control is absent
    // altogether, as for Erase.
    std::size_t sources_offered;
  } cases[] = {
      {SurfaceOperation::Erase, PaintColorSource::Triplanar, 4, {"inspector.tool.paint.operation"}, 0},
      {SurfaceOperation::Paint, PaintColorSource::ActiveColor, 4, base, 4},
      {SurfaceOperation::Paint, PaintColorSource::Image, 4, with({"slot"}), 4},
      {SurfaceOperation::Paint, PaintColorSource::Stencil, 3, with({"slot"}), 4},
      {SurfaceOperation::Paint, PaintColorSource::Triplanar, 4,
       with({"slot", "inspector.tool.paint.scale", "inspector.tool.paint.fade"}), 4},
      // Without a paint colour slot an image source would drop the picked asset: only the
      // active colour is offered and no slot row is shown.
      {SurfaceOperation::Paint, PaintColorSource::Image, 2, base, 1},
  };
  for (const auto& c : cases) {
    // A new kernel per case keeps one case's operation and source from leaking into the next.
    SurfacePaintKernel kernel;
    kernel.surface_operation.value = c.operation;
    kernel.paint_color_source.value = c.source;
    const AssetSlots slots(c.slot_count);
    Node section = build_paint_section(state, kernel, slots);
    // The slot count is printed with the source because Image occurs twice in the table, with 4
    // and with 2 slots.
    EXPECT_EQ(paint_rows(section), c.rows) << int(c.source) << " " << c.slot_count;
    const auto sources = widgets_in<ChoiceButtons<PaintColorSource>>(section);
    // The emptiness check comes first because indexing an empty vector is undefined, and the Erase
    // case does produce an empty one.
    EXPECT_EQ(sources.empty() ? 0u : sources[0]->choices.size(), c.sources_offered);
  }
}

// Checks the whole way from a choice in a control to the kernel field: the binding produces a
// property message, the message holds a value of the field's own enum type, and applying it
// changes the field.
TEST(PaintSection, PicksReachTheKernelInItsOwnTypes) {
  const EditorState state = EditorStateBuilder().build();
  SurfacePaintKernel kernel;
  const AssetSlots slots(4);
  Node section = build_paint_section(state, kernel, slots);
  const auto blend = widgets_in<EnumSelector<model::BlendMode>>(section);
  ASSERT_EQ(blend.size(), 1u);
  EXPECT_EQ(blend[0]->choices.size(), 18u);  // 13 modes in six groups
  // Asks the binding for the output of a choice directly, so no harness or click is needed.
  const FrameOutput overlay = blend[0]->binding.pick_output(model::BlendMode::Overlay);
  const auto* change = message_as<PropertyMessage>(*overlay.messages.at(0));
  // A null result would mean the value is stored under another type, such as a plain integer.
  // Stopping here protects the dereference on the next line.
  ASSERT_NE(change->value_as<model::BlendMode>(), nullptr);
  // Pins the numeric value of Overlay, so reordering the enum is noticed here.
  EXPECT_EQ(static_cast<int>(*change->value_as<model::BlendMode>()), 4);
  EXPECT_TRUE(apply_property_change(kernel, *change));
  EXPECT_EQ(kernel.blend_mode.value, model::BlendMode::Overlay);

  const auto operation = widgets_in<ChoiceButtons<SurfaceOperation>>(section);
  ASSERT_EQ(operation.size(), 1u);
  // The section still dates from before the blend change. The operation binding has to work on its
  // own, as the tree is not rebuilt between the two picks.
  const FrameOutput erase = operation[0]->binding.pick_output(SurfaceOperation::Erase);
  EXPECT_TRUE(apply_property_change(kernel, *message_as<PropertyMessage>(*erase.messages.at(0))));
  EXPECT_EQ(kernel.surface_operation.value, SurfaceOperation::Erase);
}

// The names on the preset buttons of a page, in order.
std::vector<std::string> preset_names(Node& page) {
  // The buttons are the grandchildren of the page's second child, and the first label inside a
  // button is taken as its name.
  std::vector<std::string> out;
  for (Node& button : page.children.at(1).children.at(0).children)
    out.push_back(*widgets_in<Label>(button).at(0)->text);
  return out;
}

// Treats index 0 as one kind of brush and anything else as index 1, so std::get throws for a tool
// holding a further alternative. The result refers into the preset, which must stay alive and
// locked while it is used.
const BrushSettings& brush_of(const ToolPreset& preset) {
  return preset.tool.value.index() == 0 ? std::get<0>(preset.tool.value) : std::get<1>(preset.tool.value);
}

// Covers both presets lists, the highlight, and how it moves after another preset is picked.
TEST(PaintBrushPage, PresetsListTheToolsOwnKindInTableOrderAndHighlightTheSelectedRecord) {
  EditorState state = uitest::make_editor_state();  // preset names are their keys
  state.tool_inspector_tab = 0;
  const Theme theme(dark_theme_record());
  // Index 2 is the soft brush, matching its third place in the expected list below. Index 3, used
  // after the tap, is the hard brush.
  SharedToolPreset soft = state.tool_presets.at(2);
  state.selected_tool = soft;
  {
    // The caller holds the selected record; even a writer on it cannot stall the page,
    // which reads that record from the caller's data and never locks it again.
    auto held = soft->write();
    ASSERT_TRUE(held);
    const ToolPreset& data = **held;
    // The third argument picks the kind of tool, 0 for the brush and 1 for the eraser. The last
    // one passes the already locked record.
    Node brush = build_paint_brush_page(state, brush_of(data), 0, theme, &data);
    EXPECT_EQ(preset_names(brush),
              (std::vector<std::string>{"preset.lineart", "preset.pencil", "preset.soft", "preset.hard", "preset.square",
                                        "preset.airbrush", "preset.wet", "preset.blend", "preset.noise_blend"}));
    std::vector<std::string> highlighted;
    // A highlighted button is recognised by its non-empty paint hooks. Collecting the names of all
    // such buttons also proves that no second one is highlighted.
    for (Node& button : brush.children.at(1).children.at(0).children)
      if (!button.paint_hooks.empty()) highlighted.push_back(*widgets_in<Label>(button).at(0)->text);
    EXPECT_EQ(highlighted, std::vector<std::string>{"preset.soft"});
    // The brush data is the same as before, so the shorter list comes from the kind argument and
    // not from the selected record.
    Node eraser = build_paint_brush_page(state, brush_of(data), 1, theme, &data);
    EXPECT_EQ(preset_names(eraser), (std::vector<std::string>{"preset.soft_eraser", "preset.hard_eraser"}));
  }

  // Picking another preset sends it; once it is the selected tool the highlight moves.
  StateHarness h(std::move(state), [&theme](const EditorState& s) {
    // The guard must live until the page is built, because data and the brush settings refer into
    // the locked record. The write guard above ended with its block, so it no longer holds the
    // record here.
    auto guard = s.selected_tool->read();
    const ToolPreset& data = **guard;
    return build_paint_brush_page(s, brush_of(data), 0, theme, &data);
  });
  h.kit.tap("preset.hard");
  // The list is kept in a named local because the pointers in sent refer to its messages.
  const MessageList got = h.kit.take_messages();
  const auto sent = app_messages(got);
  ASSERT_EQ(sent.size(), 1u);
  const auto* activate = std::get_if<AppMessage::ActivateToolPreset>(&sent[0]->value);
  ASSERT_NE(activate, nullptr);
  // The message must carry the entry of the preset list itself, so that selecting it selects the
  // listed record.
  EXPECT_EQ(activate->preset, h.app.editor.tool_presets.at(3));
  // The tap yields a message but the selection is stored here by hand. The rebuild afterwards is
  // needed because the highlight is decided while the page is built.
  h.app.editor.selected_tool = activate->preset;
  h.kit.rebuild();
  EXPECT_FALSE(h.kit.find("preset.hard")->paint_hooks.empty());
  EXPECT_TRUE(h.kit.find("preset.soft")->paint_hooks.empty());
}

// Covers the Settings tab for both operations, the header that leads back to the presets, and what
// the remaining tab values show.
TEST(PaintBrushPage, SettingsOrderTheSectionsByOperationAndTheHeaderReturnsToPresets) {
  EditorState state = uitest::make_editor_state();
  state.tool_inspector_tab = 1;
  const Theme theme(dark_theme_record());
  // Lists the sections by title key, under the first child of the sections node, with "?" for one
  // that matches no key.
  auto titles = [](Node& page) {
    static const char* kKeys[] = {"inspector.tool.modules.falloff.section", "inspector.tool.modules.wet_paint.section",
                                  "inspector.tool.modules.dynamics.section", "inspector.tool.modules.jitter.section",
                                  "inspector.tool.modules.sampler_module.section", "inspector.tool.modules.stabilizer.section",
                                  "inspector.tool.modules.tracing_pattern.section", "inspector.tool.modules.tip.section"};
    std::vector<std::string> out;
    for (Node& section : find_node(page, "paint_brush_sections")->children.at(0).children) {
      std::string name = "?";
      for (const char* key : kKeys)
        if (section.id == node_id(ui_text(key))) name = key;
      out.push_back(name);
    }
    return out;
  };
  BrushSettings settings;
  Node paint = build_paint_brush_page(state, settings, 0, theme, nullptr);
  EXPECT_EQ(titles(paint),
            (std::vector<std::string>{"inspector.tool.modules.falloff.section", "inspector.tool.modules.wet_paint.section",
                                      "inspector.tool.modules.dynamics.section", "inspector.tool.modules.jitter.section",
                                      "inspector.tool.modules.sampler_module.section",
                                      "inspector.tool.modules.stabilizer.section",
                                      "inspector.tool.modules.tracing_pattern.section", "inspector.tool.modules.tip.section"}));
  // Erasing drops wet paint and jitter, so eight sections become six while the rest keep their
  // order.
  settings.kernel.surface_operation.value = SurfaceOperation::Erase;
  Node erase = build_paint_brush_page(state, settings, 1, theme, nullptr);
  EXPECT_EQ(titles(erase), (std::vector<std::string>{"inspector.tool.modules.falloff.section",
                                                     "inspector.tool.modules.dynamics.section",
                                                     "inspector.tool.modules.sampler_module.section",
                                                     "inspector.tool.modules.stabilizer.section",
                                                     "inspector.tool.modules.tracing_pattern.section",
                                                     "inspector.tool.modules.tip.section"}));
  // No selected tool: the header is named "Brush"; clicking it opens the Presets tab.
  Node* header = find_node(erase, "paint_brush_header");
  // Stops the test before the header is dereferenced if the node is missing.
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(*widgets_in<Label>(*header).at(0)->text, "Brush");
  // Reads the output the button already holds instead of simulating a click. It is a reference
  // into the erase tree, and the cast throws if the header is not a Button.
  const FrameOutput& click = dynamic_cast<Button&>(*header->widget).prepared_output();
  EXPECT_EQ(*message_as<AppMessage>(*click.messages.at(0)), AppMessage(AppMessage::SetToolInspectorTab{0}));

  // Any tab value past the four shows the Paint content; 2 the influence section.
  state.tool_inspector_tab = 4;
  // The page is a temporary that dies at the end of this statement, so the found pointer is
  // compared with null at once and not kept.
  EXPECT_NE(find_node(build_paint_brush_page(state, settings, 0, theme, nullptr).children.at(1), "paint_section"), nullptr);
  state.tool_inspector_tab = 2;
  Node influence = build_paint_brush_page(state, settings, 0, theme, nullptr);
  EXPECT_EQ(influence.children.at(1).id, node_id("influence_inspector"));
}

// Builds the section once per shape, disabled and then enabled, and compares its rows. Direction
// belongs to Lines and Waves, stop at endpoints to Quads and Triangles, and scale and aspect ratio
// to all shapes but Lines.
TEST(PaintBrushPage, TracingRowsFollowTheShapeAndADisabledPatternShowsItsHeaderOnly) {
  const char* shape = "inspector.tool.modules.tracing_pattern.shape";
  const char* direction = "inspector.tool.modules.tracing_pattern.direction";
  const char* scale = "inspector.tool.modules.tracing_pattern.scale";
  const char* aspect = "inspector.tool.modules.tracing_pattern.aspect_ratio";
  const char* stop = "inspector.tool.modules.tracing_pattern.stop_at_endpoints";
  const struct {
    TracingPatternShape value;
    std::vector<std::string> rows;
  } cases[] = {{TracingPatternShape::Lines, {shape, direction}},
               {TracingPatternShape::Waves, {shape, direction, scale, aspect}},
               {TracingPatternShape::Quads, {shape, scale, aspect, stop}},
               {TracingPatternShape::Triangles, {shape, scale, aspect, stop}},
               {TracingPatternShape::Circles, {shape, scale, aspect}}};
  for (const auto& c : cases) {
    TracingPattern pattern;
    pattern.shape.value = c.value;
    // Built before the pattern is enabled, so this relies on a new TracingPattern being disabled
    // by default.
    Node off = build_tracing_pattern_section(pattern);
    EXPECT_TRUE(row_labels(off, {shape, direction, scale, aspect, stop}).empty());
    pattern.enabled.value = true;
    Node on = build_tracing_pattern_section(pattern);
    // Asks for all five labels whatever the shape, so a row that should be hidden shows up as a
    // difference.
    EXPECT_EQ(row_labels(on, {shape, direction, scale, aspect, stop}), c.rows) << int(c.value);
  }
  TracingPattern quads;
  quads.enabled.value = true;
  quads.shape.value = TracingPatternShape::Quads;
  Node node = build_tracing_pattern_section(quads);
  // Comparing property ids ties the toggle to the stop_at_endpoints field, which a check of its
  // label alone would not do.
  EXPECT_EQ(widgets_in<Toggle>(node).at(0)->property.id, quads.stop_at_endpoints.id);
  // Takes the first float drag in the tree. For Quads, scale is the first numeric row, ahead of
  // aspect ratio.
  EXPECT_EQ(widgets_in<FloatDragProperty>(node).at(0)->property.max.get(), 512.0f);
}

}  // namespace
}  // namespace orvel
